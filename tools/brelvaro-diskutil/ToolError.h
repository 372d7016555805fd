#pragma once
// How a verb ends other than with success: the exit status and the German
// text for stderr. Thrown where the reason is found, caught once in runTool.
#include <stdexcept>
#include <string>

namespace brelvaro::diskutil {

namespace Exit {
constexpr int done = 0;
constexpr int failed = 1; // failed or refused
constexpr int usage = 2;
constexpr int needsAdministrator = 77;
} // namespace Exit

class ToolError : public std::runtime_error {
public:
    ToolError(int status, const std::string& text) : std::runtime_error(text), m_status(status) {}
    static ToolError failed(const std::string& text) { return ToolError(Exit::failed, text); }
    // A refusal before anything was changed.
    static ToolError refused(const std::string& text) { return ToolError(Exit::failed, text + " Es wurde nichts verändert."); }
    static ToolError usage(const std::string& text) { return ToolError(Exit::usage, text); }
    static ToolError needsAdministrator() { return ToolError(Exit::needsAdministrator, "Dafür sind Administratorrechte nötig."); }
    int status() const { return m_status; }

private:
    int m_status;
};

// Throws needsAdministrator unless the process runs as root.
void requireAdministrator();

} // namespace brelvaro::diskutil
