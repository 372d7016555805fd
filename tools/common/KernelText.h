#pragma once
// Reading the kernel's small text files (/proc, /sys). Such a file can fail
// in the middle of a read, for example a loop device's backing_file while
// the device is being detached (ENXIO); the standard streams turn that into
// an exception no caller expects, so these files are read here with read(2).
#include <filesystem>
#include <string>

namespace brelvaro::toolsupport {

// The file's text, or what could be read of it before an error: "" for a
// file that is missing or unreadable.
std::string readKernelText(const std::filesystem::path& path);

} // namespace brelvaro::toolsupport
