#pragma once
// The command runner of a running app: each run is a child process in a
// group of its own with the null device as standard input and one pipe for
// standard output and standard error; the app's environment and working
// directory. Holds no state; runs on several threads at once are independent.
#include "app/platform/CommandRunner.h"

namespace brelvaro::platform {

class LocalCommandRunner final : public CommandRunner {
public:
    ShellResult run(const QString& program, const QStringList& arguments,
                    std::optional<double> timeoutSeconds = std::nullopt, std::stop_token stop = {}) override;
};

} // namespace brelvaro::platform
