/*
 * Creates a new file system object, with no device loaded, per call.
 */
#include "fskit/BrelvaroFSExtension.h"

#include "fskit/BrelvaroFileSystem.h"

std::shared_ptr<FSUnaryFileSystem> makeFileSystem() { return std::make_shared<BrelvaroFileSystem>(); }
