#pragma once
// The framework's error value: a POSIX error number. Reply handlers and task
// completions carry errors as std::exception_ptr (null means success); an
// error the framework did not make passes through them unchanged.
#include <exception>
#include <string>

namespace brelvaro::framework {

class FSPOSIXError : public std::exception {
public:
    explicit FSPOSIXError(int code);
    int code() const noexcept { return m_code; }
    const char* what() const noexcept override { return m_text.c_str(); }

private:
    int m_code;
    std::string m_text;
};

// The framework's error for a POSIX number.
std::exception_ptr fsErrorForPOSIXError(int code);
// What a host hands its kernel for an error: the POSIX number of an
// FSPOSIXError, EIO for anything else, 0 for no error.
int posixCodeOf(const std::exception_ptr& error);

} // namespace brelvaro::framework
