/*
 * Fills the whole span from getrandom, retrying after a signal; on any other error it throws, and
 * the span may be partly filled.
 */
#include "platform/fskit/RandomBytes.h"

#include <cerrno>
#include <stdexcept>
#include <sys/random.h>

namespace brelvaro::framework {

void randomBytes(std::span<std::uint8_t> out)
{
    std::size_t filled = 0;
    while (filled < out.size()) {
        ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("getrandom failed");
        }
        // A short count just moves the start forward.
        filled += std::size_t(got);
    }
}

} // namespace brelvaro::framework
