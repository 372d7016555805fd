#pragma once
// A command line the tool cannot run: unknown command or option, wrong
// number of operands. main() prints it with the usage text and exits 2.
#include <stdexcept>
#include <string>

namespace brelvaro::ntfscli {

class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& text) : std::runtime_error(text) {}
};

} // namespace brelvaro::ntfscli
