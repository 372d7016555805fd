/*
 * Reads to end of file in pieces instead of asking for the size first, which /proc files commonly
 * report as 0.
 */
#include "tools/common/KernelText.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace brelvaro::toolsupport {

std::string readKernelText(const std::filesystem::path& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return "";
    std::string text;
    char buffer[4096];
    // An interrupted read is repeated; any other error ends the loop like end of file, keeping the
    // text so far.
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got > 0)
            text.append(buffer, static_cast<std::size_t>(got));
        else if (got < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    ::close(descriptor);
    return text;
}

} // namespace brelvaro::toolsupport
