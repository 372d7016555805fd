#pragma once
// Runs another program directly (no shell) with standard input from
// /dev/null. Its standard error always goes to ours, since the disk manager
// shows what mount(8) and the drivers say; standard output goes to ours too,
// or is collected.
#include <string>
#include <vector>

namespace brelvaro::diskutil {

struct ProcessResult {
    int status = -1; // exit status; 128 + signal; -1 when it could not start
    std::string output; // collected standard output
};

// arguments[0] is looked up in PATH when it holds no slash.
ProcessResult runProgram(const std::vector<std::string>& arguments, bool collectOutput = false);

// Feeds input to the program's standard input instead of /dev/null.
ProcessResult runProgramWithInput(const std::vector<std::string>& arguments, const std::string& input);

// The first of the programs that exists and is executable, for names
// looked up in PATH too; empty when none is.
std::string findProgram(const std::vector<std::string>& candidates);

} // namespace brelvaro::diskutil
