#pragma once
// The driver's entry: the host asks it once for the file system it serves.
#include <memory>

#include "platform/fskit/FSUnaryFileSystem.h"

namespace brelvaro::fskit {

std::shared_ptr<framework::FSUnaryFileSystem> makeFileSystem();

} // namespace brelvaro::fskit
