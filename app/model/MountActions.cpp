/*
 * Builds the command lines that change a volume's mount state, runs them through the context's
 * forms, logs the runs and turns the outcome into a message or none. Unmount and eject share one
 * path: a plain run, then the same line as administrator after a failure, and remembered own
 * mounts are dropped only on success. A plain mount asks for administrator rights only on one
 * particular status. A writable mount does not go by the exit status: it asks findmnt afterwards
 * and lets driverMountStatus() decide.
 */
#include "app/model/MountActions.h"

#include "app/model/FailureMessage.h"
#include "app/model/ProtocolEntry.h"
#include "app/platform/LibmountMountTable.h"

namespace brelvaro::model {

namespace {

using Word = CommandLine::Word;
using Program = CommandLine::Program;
using Output = CommandLine::Output;

const QString adminSuffix = QLatin1String(ProtocolEntry::administratorSuffix);

// The plain run, and once more with administrator rights when it failed.
platform::ShellResult withAdministratorRetry(const ActionContext& context, const CommandLine& line,
                                             const QString& title, const QString& prompt)
{
    platform::ShellResult result = context.forms().runShell(line);
    context.appendLog(title, result);
    if (result.status != 0) {
        // The second run takes the whole line again from its start. Its result replaces the first,
        // so callers judge only the last run while the log keeps both.
        result = context.forms().runAsAdmin(line, prompt);
        context.appendLog(title + adminSuffix, result);
    }
    return result;
}

// Two programs for the same target in one group, diskutil ahead of umount. The target is quoted
// because a mount point can contain blanks.
CommandLine::Group unmountGroup(const ActionContext::Tools& tools, const QString& target)
{
    return {Program{{CommandLine::quoted(tools.diskutil), CommandLine::bare(QStringLiteral("unmount")),
                     CommandLine::quoted(target)}},
            Program{{CommandLine::bare(tools.umount), CommandLine::quoted(target)}}};
}

} // namespace

// The text in what is UTF-8 and may hold umlauts, hence fromUtf8: "Daten" and "wird ausgehängt"
// give „Daten“ wird ausgehängt ….
QString MountActions::busyText(const QString& name, const char* what)
{
    return QStringLiteral("„") + name + QStringLiteral("“ ") + QString::fromUtf8(what) + QStringLiteral(" …");
}

CommandLine MountActions::unmountLine(const ActionContext::Tools& tools, const QString& target)
{
    return CommandLine({CommandLine::Statement{{unmountGroup(tools, target)}, false, std::nullopt}});
}

// Volumes mounted by our driver get unmount groups of their own ahead of the eject; other mounted
// volumes are left to diskutil eject. With sdb1 mounted by the driver and sdb2 by another, the
// chain holds two groups: unmount sdb1, eject sdb.
CommandLine MountActions::ejectLine(const ActionContext::Tools& tools, const Disk& disk)
{
    QList<CommandLine::Group> chain;
    for (const Partition& partition : disk.partitions) {
        if (partition.mountPoint && partition.mountedByDriver)
            chain.append(unmountGroup(tools, *partition.mountPoint));
    }
    chain.append({Program{{CommandLine::quoted(tools.diskutil), CommandLine::bare(QStringLiteral("eject")),
                           CommandLine::bare(disk.id)}}});
    return CommandLine({CommandLine::Statement{chain, false, std::nullopt}});
}

// Forced unmount and new mount are two statements of one line, so a single administrator run
// covers both. Only the output of the mount is the caller's choice; that of the unmount is
// discarded.
CommandLine MountActions::remountLine(const ActionContext::Tools& tools, const QString& devicePath,
                                      Output mountOutput)
{
    Program unmount{{CommandLine::quoted(tools.diskutil), CommandLine::bare(QStringLiteral("unmount")),
                     CommandLine::bare(QStringLiteral("force")), CommandLine::quoted(devicePath)},
                    Output::discarded};
    Program mount{{CommandLine::quoted(tools.diskutil), CommandLine::bare(QStringLiteral("mount")),
                   CommandLine::quoted(devicePath)},
                  mountOutput};
    return CommandLine({CommandLine::Statement{{{unmount}}, false, std::nullopt},
                        CommandLine::Statement{{{mount}}, false, std::nullopt}});
}

std::optional<QString> MountActions::mount(const ActionContext& context, const Partition& partition)
{
    const QString title = QStringLiteral("Einbinden: ") + partition.id;
    const QStringList arguments{QStringLiteral("mount"), partition.id};
    platform::ShellResult result = context.forms().run(context.tools().diskutil, arguments);
    context.appendLog(title, result);
    // Only this status leads to a second run; another failure goes straight to the message.
    if (result.status == FailureMessage::needsAdministratorStatus) {
        result = context.forms().runAsAdmin(QStringList{context.tools().diskutil} + arguments);
        context.appendLog(title + adminSuffix, result);
    }
    return FailureMessage::of(result, QStringLiteral("Das Laufwerk konnte nicht eingebunden werden."));
}

std::optional<QString> MountActions::unmount(const ActionContext& context, const Partition& partition)
{
    // Without a known mount point the device node is the target: sdb1 becomes /dev/sdb1.
    const QString target = partition.mountPoint.value_or(QStringLiteral("/dev/") + partition.id);
    platform::ShellResult result =
        withAdministratorRetry(context, unmountLine(context.tools(), target), QStringLiteral("Aushängen: ") + partition.id,
                               QStringLiteral("Brelvaro möchte „") + partition.name + QStringLiteral("“ aushängen."));
    // After a failure the volume may still be mounted, so the remembered mount has to stay.
    if (result.status == 0)
        context.forgetOwnMount(partition.id);
    return FailureMessage::of(
        result, QStringLiteral("Das Laufwerk konnte nicht ausgehängt werden. Ist noch eine Datei darauf geöffnet?"));
}

std::optional<QString> MountActions::eject(const ActionContext& context, const Disk& disk)
{
    platform::ShellResult result =
        withAdministratorRetry(context, ejectLine(context.tools(), disk), QStringLiteral("Auswerfen: ") + disk.id,
                               QStringLiteral("Brelvaro möchte „") + disk.name + QStringLiteral("“ auswerfen."));
    if (result.status == 0) {
        // Forgets all partitions of the disk, not just those the driver had mounted, since the
        // eject took the whole disk away.
        for (const Partition& partition : disk.partitions)
            context.forgetOwnMount(partition.id);
    }
    return FailureMessage::of(
        result, QStringLiteral("Das Laufwerk konnte nicht ausgeworfen werden. Ist noch eine Datei darauf geöffnet?"));
}

// -n drops the heading, -P prints KEY="value" pairs and -S selects by source device.
// driverMountStatus() relies on the pairs and on FSTYPE being the first column.
QStringList MountActions::findmntArguments(const QString& devicePath)
{
    return {QStringLiteral("-n"), QStringLiteral("-P"), QStringLiteral("-o"), QStringLiteral("FSTYPE,VFS-OPTIONS"),
            QStringLiteral("-S"), devicePath};
}

// Empty output, as when the device is not mounted, has no line that parses and leaves the status
// at notChosenStatus.
int MountActions::driverMountStatus(const QByteArray& findmntOutput)
{
    // One line per mount: FSTYPE="fuseblk.brelvaro" VFS-OPTIONS="rw,nosuid,…"
    int status = FailureMessage::notChosenStatus;
    for (const QByteArray& line : findmntOutput.split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        const qsizetype typeStart = text.indexOf(QLatin1String("FSTYPE=\""));
        const qsizetype optionsStart = text.indexOf(QLatin1String("VFS-OPTIONS=\""));
        if (typeStart != 0 || optionsStart < 0)
            continue;
        // 8 and 13 are the lengths of the two keys with their equals sign and opening quote. In
        // the sample line above, the type runs from 8 to the quote at 24, the second key starts at
        // 26 and the options at 39.
        const QString type = text.mid(8, text.indexOf(u'"', 8) - 8);
        const qsizetype optionsFrom = optionsStart + 13;
        const QString options = text.mid(optionsFrom, text.indexOf(u'"', optionsFrom) - optionsFrom);
        if (platform::LibmountMountTable::typeShown(type) != u"brelvaro")
            continue;
        // Compares whole options, so letters inside a longer option do not count. The first
        // writable mount settles the answer, while a read-only one is just remembered: ro followed
        // by rw gives 0, ro alone readOnlyStatus.
        if (options.split(u',').contains(QLatin1String("rw")))
            return 0;
        status = FailureMessage::readOnlyStatus;
    }
    return status;
}

std::optional<QString> MountActions::mountWritable(const ActionContext& context, const Partition& partition)
{
    const QString device = QStringLiteral("/dev/") + partition.id;
    const QString title = QStringLiteral("NTFS schreibbar einbinden: ") + partition.id;
    const CommandLine line = remountLine(context.tools(), device, Output::merged);
    platform::ShellResult result = context.forms().runShell(line);
    bool asAdministrator = false;
    if (result.status == FailureMessage::needsAdministratorStatus) {
        asAdministrator = true;
        // Logged here because the result is about to be overwritten. Without a second run, the
        // entry at the end is the only one.
        context.appendLog(title, result);
        result = context.forms().runAsAdmin(
            line, QStringLiteral("Brelvaro möchte „") + partition.name + QStringLiteral("“ schreibbar einbinden."));
        // Cancelling is the user's decision and not a failure, so there is no message and the
        // mount table is not asked.
        if (result.cancelled) {
            context.appendLog(title + adminSuffix, result);
            return std::nullopt;
        }
    }
    // The mount table says which driver took the device, and how.
    const platform::ShellResult table = context.forms().run(context.tools().findmnt, findmntArguments(device));
    // Overrides the exit status in both directions: a mount that succeeded through another driver
    // becomes notChosenStatus, and a failed command counts as success if our driver has the device
    // read-write.
    result.status = driverMountStatus(table.data);
    if (result.status == FailureMessage::readOnlyStatus)
        result.data += QByteArray("\n") + FailureMessage::readOnlyMarker + '\n';
    else if (result.status == FailureMessage::notChosenStatus)
        result.data += QByteArray("\n") + FailureMessage::notChosenMarker + '\n';
    context.appendLog(asAdministrator ? title + adminSuffix : title, result);
    return FailureMessage::of(result, QStringLiteral("Das Laufwerk konnte nicht schreibbar eingebunden werden."));
}

} // namespace brelvaro::model
