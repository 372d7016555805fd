/*
 * Creates a new BrelvaroFileSystem on each call and returns it as the framework's interface type.
 */
#include "extension/fskit/BrelvaroFSExtension.h"

#include "extension/fskit/BrelvaroFileSystem.h"

namespace brelvaro::fskit {

std::shared_ptr<framework::FSUnaryFileSystem> makeFileSystem() { return std::make_shared<BrelvaroFileSystem>(); }

} // namespace brelvaro::fskit
