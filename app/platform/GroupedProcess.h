#pragma once
// Runs one program in a process group of its own and collects its output.
// Shared by the app's command runner and the administrator companion, so it
// uses nothing beyond the C++ library and POSIX.
//
// The child gets the null device as standard input and one pipe as standard
// output and standard error; signal mask and dispositions are reset. The run
// reads the pipe to its end before it waits for the child, so a child that
// writes more than the pipe holds never blocks, and the run lasts until every
// process of the group that holds the pipe has closed it. On timeout or on a
// stop request the whole group is sent SIGTERM, which also reaches the
// children and grandchildren the program started; a group still holding the
// pipe 2 s later gets SIGKILL, and 1 s after that the pipe is no longer read
// (a process that left the group may keep it open for ever).
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace brelvaro::platform {

struct ProcessOutcome {
    int status = -1;    // exit status, 128 + signal, or -1 when not started
    std::string output; // merged output; the reason when not started
};

class GroupedProcess {
public:
    static constexpr double killAfterSeconds = 2;
    static constexpr double abandonAfterSeconds = 1;

    // argv[0] is the program's absolute path; it is run directly, no shell.
    // environment: "NAME=value" entries; none means the caller's own.
    static ProcessOutcome run(const std::vector<std::string>& argv,
                              std::optional<double> timeoutSeconds = std::nullopt,
                              std::stop_token stop = {},
                              const std::optional<std::vector<std::string>>& environment = std::nullopt);
};

} // namespace brelvaro::platform
