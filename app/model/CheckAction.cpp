/*
 * Builds the line that unmounts, checks and mounts a partition, runs it with or without
 * administrator rights, and turns the outcome into the text to show. The result is judged in a
 * fixed order: status 0, cancellation, the status for a failed unmount, then the error marker in
 * the output, and last a general failure message.
 */
#include "app/model/CheckAction.h"

#include <QTextBoundaryFinder>

#include "app/model/FailureMessage.h"
#include "app/model/ProtocolEntry.h"

namespace brelvaro::model {

namespace {

using Program = CommandLine::Program;
using Output = CommandLine::Output;

// The first count characters as the user sees them (grapheme clusters).
QString firstCharacters(const QString& text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    // toNextBoundary gives -1 past the end, so a text with fewer than count characters comes back
    // whole. With count 2, an "a" followed by an "e" with a combining accent and a "b" is cut
    // after code unit 3, not between the "e" and its accent.
    while (finder.toNextBoundary() >= 0) {
        if (++seen == count)
            return text.left(finder.position());
    }
    return text;
}

} // namespace

CommandLine CheckAction::line(const ActionContext::Tools& tools, const QString& devicePath)
{
    Program unmount{{CommandLine::quoted(tools.diskutil), CommandLine::bare(QStringLiteral("unmount")),
                     CommandLine::quoted(devicePath)},
                    Output::discarded};
    Program check{{CommandLine::quoted(tools.kelmscan), CommandLine::bare(QStringLiteral("check")),
                   CommandLine::quoted(devicePath)},
                  Output::merged};
    Program mount{{CommandLine::quoted(tools.diskutil), CommandLine::bare(QStringLiteral("mount")),
                   CommandLine::quoted(devicePath)},
                  Output::discarded};
    // A failed unmount ends the line with 74 before the check starts. Only the check keeps its
    // status, so the mount after it runs whatever the check found and does not replace its result:
    // check 1 and mount 0 give 1.
    return CommandLine({CommandLine::Statement{{{unmount}}, false, notUnmountedStatus},
                        CommandLine::Statement{{{check}}, true, std::nullopt},
                        CommandLine::Statement{{{mount}}, false, std::nullopt}});
}

std::optional<QString> CheckAction::check(const ActionContext& context, const Partition& partition)
{
    const QString device = QStringLiteral("/dev/") + partition.id;
    const CommandLine command = line(context.tools(), device);
    platform::ShellResult result =
        context.deviceAccessible(device)
            ? context.forms().runShell(command)
            : context.forms().runAsAdmin(command, QStringLiteral("Brelvaro möchte „") + partition.name
                                                      + QStringLiteral("“ prüfen."));
    context.appendLog(QStringLiteral("Prüfen: ") + partition.id, result);
    const QString output = ProtocolEntry::trimmedOutput(result.data);
    if (result.status == 0)
        return QStringLiteral("Prüfung von „") + partition.name
            + QStringLiteral("“ abgeschlossen: keine Fehler gefunden.\n\n") + output;
    // No message is returned here, so DiskStore::perform shows no error to a user who chose to
    // stop.
    if (result.cancelled)
        return std::nullopt;
    if (result.status == notUnmountedStatus)
        return QStringLiteral("„") + partition.name
            + QStringLiteral("“ konnte für die Prüfung nicht ausgehängt werden. Ist noch eine Datei darauf geöffnet?");
    // A status other than 0 also comes from a checker that could not do its work, so errors on the
    // volume are reported only when the output carries this marker.
    if (output.contains(QLatin1String("FEHLER:")))
        return QStringLiteral("Die Prüfung von „") + partition.name
            + QStringLiteral("“ hat Fehler gefunden (nichts wurde verändert):\n\n")
            + firstCharacters(output, reportCharacters);
    return FailureMessage::of(result, QStringLiteral("Die Prüfung konnte nicht durchgeführt werden."));
}

} // namespace brelvaro::model
