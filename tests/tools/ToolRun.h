#pragma once
// Running the tool in-process on string streams, and the real binary.
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/ToolFixture.h"
#include "tools/brelvaro-ntfs/Arguments.h"
#include "tools/brelvaro-ntfs/Tool.h"

namespace tooltest {

struct ToolRun {
    int status = 0;
    std::string out;
    std::string err;
};

// In-process: parses and runs; NTFSError and UsageError reach the caller.
inline ToolRun runInProcess(const std::vector<std::string>& words)
{
    std::ostringstream out, err;
    ToolRun run;
    run.status = brelvaro::ntfscli::runTool(brelvaro::ntfscli::parseArguments(words), out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

// The built binary, through the shell; arguments are quoted one by one.
inline CommandResult runBinary(const std::vector<std::string>& words, const std::string& redirect = "")
{
    std::string line = shellQuoted(BRELVARO_NTFS_TOOL);
    for (const std::string& word : words)
        line += " " + shellQuoted(word);
    return runCommand(line + redirect);
}

} // namespace tooltest
