#pragma once
// brelvaro-diskutil: the disk tool the disk manager runs on Linux. One table
// names every verb with its operands and handler; usage and dispatch read it.
// Returns the exit status (see ToolError.h); output goes to stdout, reasons
// to stderr, both German.
#include <string>
#include <vector>

namespace brelvaro::diskutil {

int runTool(const std::vector<std::string>& arguments);

} // namespace brelvaro::diskutil
