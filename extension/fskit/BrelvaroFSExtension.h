#pragma once
// The driver's entry: the host asks it once for the file system it serves.
#include <memory>

#include "platform/fskit/FSUnaryFileSystem.h"

std::shared_ptr<FSUnaryFileSystem> makeFileSystem();
