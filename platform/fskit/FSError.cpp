#include "platform/fskit/FSError.h"

#include <array>
#include <cerrno>

namespace brelvaro::framework {

namespace {
// One shared error per small POSIX number, made once: hosts answer ENOENT
// and the like all the time, and telling a shared error by its address
// spares posixCodeOf() the rethrow.
constexpr int sharedCodes = 256;

const std::array<std::exception_ptr, sharedCodes>& sharedErrors()
{
    static const std::array<std::exception_ptr, sharedCodes> errors = [] {
        std::array<std::exception_ptr, sharedCodes> made;
        for (int code = 0; code < sharedCodes; ++code)
            made[std::size_t(code)] = std::make_exception_ptr(FSPOSIXError(code));
        return made;
    }();
    return errors;
}
} // namespace

FSPOSIXError::FSPOSIXError(int code) : m_code(code), m_text("POSIX error " + std::to_string(code)) {}

std::exception_ptr fsErrorForPOSIXError(int code)
{
    if (code > 0 && code < sharedCodes)
        return sharedErrors()[std::size_t(code)];
    return std::make_exception_ptr(FSPOSIXError(code));
}

int posixCodeOf(const std::exception_ptr& error)
{
    if (!error)
        return 0;
    const std::array<std::exception_ptr, sharedCodes>& shared = sharedErrors();
    for (int code = 1; code < sharedCodes; ++code)
        if (error == shared[std::size_t(code)])
            return code;
    try {
        std::rethrow_exception(error);
    } catch (const FSPOSIXError& posix) {
        return posix.code();
    } catch (...) {
        return EIO;
    }
}

} // namespace brelvaro::framework
