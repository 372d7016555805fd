#pragma once
// The one conversion of engine errors for the framework: an NTFSError is
// logged with the operation's name and becomes the POSIX error of its
// case; any other error passes through unchanged and unlogged.
#include <exception>
#include <string_view>

namespace brelvaro::fskit {

std::exception_ptr errorToFS(std::exception_ptr error, std::string_view operation);

} // namespace brelvaro::fskit
