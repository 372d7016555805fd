#include "platform/fskit/FSError.h"

#include <cerrno>

FSPOSIXError::FSPOSIXError(int code) : m_code(code), m_text("POSIX error " + std::to_string(code)) {}

std::exception_ptr fsErrorForPOSIXError(int code)
{
    return std::make_exception_ptr(FSPOSIXError(code));
}

int posixCodeOf(const std::exception_ptr& error)
{
    if (!error)
        return 0;
    try {
        std::rethrow_exception(error);
    } catch (const FSPOSIXError& posix) {
        return posix.code();
    } catch (...) {
        return EIO;
    }
}
