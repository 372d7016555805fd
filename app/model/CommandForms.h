#pragma once
// The forms in which the model runs commands: a program directly, a command
// line through /bin/sh, the same line with administrator rights, and a
// property-list query. Blocking: called on a worker thread (ActionContext,
// DiskStore's refresh), never on the UI thread. Refers to the runner and
// the administrator session, which outlive it.
#include <optional>

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "app/model/CommandLine.h"
#include "app/platform/AdminSession.h"
#include "app/platform/CommandRunner.h"
#include "app/platform/ShellResult.h"

namespace brelvaro::model {

class CommandForms {
public:
    static constexpr double plistTimeoutSeconds = 12;

    CommandForms(platform::CommandRunner& runner, platform::AdminSession& admin);

    platform::ShellResult run(const QString& program, const QStringList& arguments,
                              std::optional<double> timeoutSeconds = std::nullopt) const;
    platform::ShellResult runShell(const CommandLine& line) const;
    // The line walked program by program through the administrator session,
    // with the shell's meaning of ";", "&&", "||", the redirections and the
    // kept status. The prompt names the action; polkit shows its own text.
    platform::ShellResult runAsAdmin(const CommandLine& line, const QString& prompt) const;
    // One program with administrator rights.
    platform::ShellResult runAsAdmin(const QStringList& argv) const;
    // None unless the program exits 0 within 12 s with a dictionary.
    std::optional<QVariantMap> runPlist(const QString& program, const QStringList& arguments) const;

private:
    platform::CommandRunner& m_runner;
    platform::AdminSession& m_admin;
};

} // namespace brelvaro::model
