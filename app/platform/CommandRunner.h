#pragma once
// Runs a program directly (no shell) and waits for it. Blocking: call it on
// a worker thread (WorkerQueue), never on the UI thread. Never throws: a
// program that cannot be started is status -1 with the reason as its data.
// A timeout or a stop request asks the program and everything it started to
// terminate (SIGTERM to its process group), kills the group 2 s later and
// stops waiting for the output 1 s after that (GroupedProcess).
#include <optional>
#include <stop_token>

#include <QString>
#include <QStringList>

#include "app/platform/ShellResult.h"

namespace brelvaro::platform {

class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    // program: an absolute path (CommandPaths names them).
    virtual ShellResult run(const QString& program, const QStringList& arguments,
                            std::optional<double> timeoutSeconds = std::nullopt, std::stop_token stop = {}) = 0;
};

} // namespace brelvaro::platform
