/*
 * Passes commands to the runner or to the administrator session and hands back one result. The
 * shell form gives the whole line to /bin/sh as text, whereas the administrator form walks the
 * same statements itself and sends each program as an argument vector, combining statuses and
 * output the way the shell would.
 */
#include "app/model/CommandForms.h"

#include <QFileInfo>

#include "app/platform/PropertyList.h"

namespace brelvaro::model {

using platform::AdminResult;
using platform::ShellResult;

CommandForms::CommandForms(platform::CommandRunner& runner, platform::AdminSession& admin)
    : m_runner(runner)
    , m_admin(admin)
{
}

ShellResult CommandForms::run(const QString& program, const QStringList& arguments,
                              std::optional<double> timeoutSeconds) const
{
    return m_runner.run(program, arguments, timeoutSeconds);
}

ShellResult CommandForms::runShell(const CommandLine& line) const
{
    return m_runner.run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), line.text()});
}

ShellResult CommandForms::runAsAdmin(const QStringList& argv) const
{
    // Only the last part of the path is sent: /usr/bin/umount becomes umount.
    QStringList request = argv;
    // The session knows our tools by name and runs each from its fixed place.
    if (!request.isEmpty())
        request.front() = QFileInfo(request.front()).fileName();
    AdminResult answer = m_admin.run(request);
    ShellResult result = answer.result;
    switch (answer.access) {
    case AdminResult::Access::granted:
        break;
    // A dismissed request is marked as cancelled and also gets a status other than 0, so a caller
    // that looks at the status alone does not take it for success.
    case AdminResult::Access::dismissed:
        result.cancelled = true;
        if (result.status == 0)
            result.status = -1;
        break;
    case AdminResult::Access::denied:
    // Counts as an ordinary failure without the cancelled mark, so a walked line goes on to its
    // next alternative or statement.
    case AdminResult::Access::failed:
        if (result.status == 0)
            result.status = -1;
        break;
    }
    return result;
}

ShellResult CommandForms::runAsAdmin(const CommandLine& line, const QString& prompt) const
{
    Q_UNUSED(prompt);
    ShellResult outcome{0, {}};
    std::optional<int> keptStatus;
    for (const CommandLine::Statement& statement : line.statements()) {
        int status = 0;
        for (const CommandLine::Group& group : statement.chain) {
            for (const CommandLine::Program& program : group) {
                ShellResult result = runAsAdmin(program.argv());
                // Discarded output is dropped as the shell's redirection would do, except from a
                // cancelled program, whose text is kept for the protocol.
                if (program.output != CommandLine::Output::discarded || result.cancelled)
                    outcome.data += result.data;
                status = result.status;
                if (result.cancelled) {
                    // Nothing more may run once the user said no.
                    outcome.status = status;
                    outcome.cancelled = true;
                    return outcome;
                }
                // The first success ends the group. In (a || b), b runs only when a failed, and
                // the group's status is that of the program run last.
                if (status == 0)
                    break;
            }
            // A failed group ends the chain, as "&&" does.
            if (status != 0)
                break;
        }
        outcome.status = status;
        // Returns at once, so neither later statements nor a status kept earlier count any more.
        if (status != 0 && statement.exitOnFailure) {
            outcome.status = *statement.exitOnFailure;
            return outcome;
        }
        if (statement.keepsStatus)
            keptStatus = status;
    }
    // The kept status wins over that of later statements; when several statements keep theirs, the
    // last one counts, as with RC in the text form.
    if (keptStatus)
        outcome.status = *keptStatus;
    return outcome;
}

std::optional<QVariantMap> CommandForms::runPlist(const QString& program, const QStringList& arguments) const
{
    ShellResult result = m_runner.run(program, arguments, plistTimeoutSeconds);
    // Output of a failed program is not parsed, even if it happens to hold a dictionary.
    if (result.status != 0)
        return std::nullopt;
    return platform::PropertyList::parseDictionary(result.data);
}

} // namespace brelvaro::model
