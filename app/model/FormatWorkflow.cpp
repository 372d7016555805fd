/*
 * Formats in two stages: a system erase creates the partition, then a hand-off asks our formatter
 * to write the chosen file system onto it. format() is the entry and runs the checks, the erase,
 * the search for the new partition, the hand-off and the mount in that order; the other functions
 * compute sizes, build command lines or read output. One Runner carries the administrator state
 * through all logged commands. When the hand-off fails, exFAT and FAT32 can fall back on what the
 * erase made, while NTFS cannot.
 */
#include "app/model/FormatWorkflow.h"

#include "app/model/FailureMessage.h"
#include "app/model/MountActions.h"
#include "app/model/ProtocolEntry.h"
#include "app/model/PropertyValues.h"

namespace brelvaro::model {

namespace {

using Program = CommandLine::Program;
using Output = CommandLine::Output;

constexpr std::int64_t fat32LimitBytes = 2199023255552; // 2 TiB
constexpr std::int64_t fat32MinimumBytes = 64 * FormatWorkflow::mebibyte;
constexpr std::int64_t minimumBytes = 16 * FormatWorkflow::mebibyte; // NTFS and exFAT
// The GPT backup at the end of the disk: one header sector and 32 sectors of entries, with sectors
// of 512 bytes, 16896 bytes in all.
constexpr std::int64_t gptBackupBytes = 33 * 512;
const QString refusalEnd = QStringLiteral("Es wurde nichts verändert.");
const QString adminSuffix = QLatin1String(ProtocolEntry::administratorSuffix);

QString quotedName(const QString& name)
{
    return QStringLiteral("„") + name + QStringLiteral("“");
}

QString mebibytes(std::int64_t bytes)
{
    return QString::number(bytes / FormatWorkflow::mebibyte) + QStringLiteral(" MiB");
}

// Runs plainly, or with administrator rights when asked to (or when the
// plain run failed and retry is set).
struct Runner {
    const ActionContext& context;
    // Sticky: once a command has gone to administrator rights, every later run() of this Runner
    // skips the plain attempt, so that a format does not fail plainly again at each step.
    bool asAdministrator = false;

    platform::ShellResult run(const CommandLine& line, const QString& title, const QString& prompt, bool retry)
    {
        if (!asAdministrator) {
            platform::ShellResult result = context.forms().runShell(line);
            context.appendLog(title, result);
            // With retry, any failure leads to a second run as administrator; without it, only the
            // tool's own request for those rights does. Both attempts are logged, the second with
            // the suffix in its title.
            if (result.status == 0 || (!retry && result.status != FailureMessage::needsAdministratorStatus))
                return result;
            asAdministrator = true;
        }
        platform::ShellResult result = context.forms().runAsAdmin(line, prompt);
        context.appendLog(title + adminSuffix, result);
        return result;
    }
};

} // namespace

// For one partition the size stays as it is. A whole disk of 64 MiB (67108864 bytes) with GPT
// leaves 67108864 - 1048576 - 16896 = 66043392 bytes, which is below the FAT32 minimum although
// the disk itself is not. The result is negative for a disk smaller than the reserved space.
std::int64_t FormatWorkflow::resultingPartitionBytes(const FormatRequest& request, PartitionScheme scheme)
{
    if (!request.wholeDisk)
        return request.size;
    return request.size - mebibyte - (scheme == PartitionScheme::gpt ? gptBackupBytes : 0);
}

// Expects a choice that can be made here: anything but FAT32 and NTFS is treated as exFAT, so
// format() rejects APFS and Mac OS Extended before calling it.
std::optional<QString> FormatWorkflow::sizeProblem(FSChoice choice, std::int64_t partitionBytes)
{
    const QString format = choice == FSChoice::fat32 ? QStringLiteral("FAT32")
                                                     : (choice == FSChoice::ntfs ? QStringLiteral("NTFS")
                                                                                 : QStringLiteral("exFAT"));
    const std::int64_t minimum = choice == FSChoice::fat32 ? fat32MinimumBytes : minimumBytes;
    // The size in the message is rounded down to whole MiB (66043392 bytes show as 62 MiB), and a
    // negative size is shown as 0.
    if (partitionBytes < minimum)
        return QStringLiteral("Für ") + format + QStringLiteral(" ist die Partition mit ") + mebibytes(std::max<std::int64_t>(partitionBytes, 0))
            + QStringLiteral(" zu klein (mindestens ") + mebibytes(minimum) + QStringLiteral("). ") + refusalEnd;
    if (choice == FSChoice::fat32 && partitionBytes >= fat32LimitBytes)
        return QStringLiteral("Für FAT32 ist die Partition mit ") + mebibytes(partitionBytes)
            + QStringLiteral(" zu groß (höchstens 2 TiB). ") + refusalEnd;
    return std::nullopt;
}

CommandLine FormatWorkflow::eraseLine(const ActionContext::Tools& tools, const Disk& disk, const FormatRequest& request,
                                      FSChoice choice, const QString& name, PartitionScheme scheme)
{
    QList<CommandLine::Group> chain;
    // Volumes mounted by our driver are unmounted by force ahead of the erase, by mount point and
    // in the same command line, so one authentication covers both. For a single partition the
    // others on the disk are left mounted.
    for (const Partition& partition : disk.partitions) {
        if (!partition.mountedByDriver || !partition.mountPoint || (!request.wholeDisk && partition.id != request.targetID))
            continue;
        chain.append({Program{{CommandLine::quoted(tools.diskutil), CommandLine::bare(QStringLiteral("unmount")),
                               CommandLine::bare(QStringLiteral("force")), CommandLine::quoted(*partition.mountPoint)}},
                      Program{{CommandLine::bare(tools.umount), CommandLine::bare(QStringLiteral("-f")),
                               CommandLine::quoted(*partition.mountPoint)}}});
    }
    // The erase for NTFS makes an ExFAT volume, whose names are limited to 11 characters, while an
    // NTFS name may have 32. It therefore gets a fixed short name, and the real one is set by the
    // hand-off.
    const QString eraseName = choice == FSChoice::ntfs ? QStringLiteral("BRELVARO") : name;
    Program erase{{CommandLine::quoted(tools.diskutil)}};
    if (request.wholeDisk) {
        erase.words += {CommandLine::bare(QStringLiteral("eraseDisk")), CommandLine::quoted(traits(choice).eraseFormat),
                        CommandLine::quoted(eraseName), CommandLine::bare(rawValue(scheme)),
                        CommandLine::bare(disk.id)};
    } else {
        erase.words += {CommandLine::bare(QStringLiteral("eraseVolume")), CommandLine::quoted(traits(choice).eraseFormat),
                        CommandLine::quoted(eraseName), CommandLine::bare(request.targetID)};
    }
    // Hands the tool the key from when the dialog opened, not the current one, so that the disk
    // can be compared once more at the moment of erasing.
    erase.words += {CommandLine::bare(QStringLiteral("--expect-key")), CommandLine::quoted(request.lockKey)};
    chain.append({erase});
    return CommandLine({CommandLine::Statement{chain, false, std::nullopt}});
}

CommandLine FormatWorkflow::handOffLine(const ActionContext::Tools& tools, FSChoice choice, const QString& name,
                                        const QString& partition)
{
    return CommandLine::single(Program{{CommandLine::quoted(tools.diskutil), CommandLine::bare(QStringLiteral("handoff")),
                                        CommandLine::quoted(traits(choice).handOffFormat), CommandLine::quoted(name),
                                        CommandLine::quoted(partition)}});
}

// Looks only at the first entry of the listing, which format() requests for a single disk. With an
// EFI partition first and the data partition second, the walk from the back returns the second.
std::optional<QString> FormatWorkflow::newPartition(const QVariantMap& listing)
{
    using V = PropertyValues;
    std::optional<QList<QVariantMap>> entries = V::dictionaries(listing, QStringLiteral("AllDisksAndPartitions"));
    if (!entries || entries->isEmpty())
        return std::nullopt;
    std::optional<QList<QVariantMap>> partitions = V::dictionaries(entries->front(), QStringLiteral("Partitions"));
    if (!partitions)
        return std::nullopt;
    for (auto item = partitions->crbegin(); item != partitions->crend(); ++item) {
        if (V::text(*item, QStringLiteral("Content")) == u"EFI")
            continue;
        // A candidate without an identifier ends the search: going on to an earlier partition
        // could hand the formatter the wrong one.
        if (!V::isText(*item, QStringLiteral("DeviceIdentifier")))
            return std::nullopt;
        return V::text(*item, QStringLiteral("DeviceIdentifier"));
    }
    return std::nullopt;
}

// The first line with the prefix counts, and the prefix is cut off: "Rückmeldung: ok" gives "ok".
std::optional<QString> FormatWorkflow::answerOf(const QByteArray& output)
{
    const QString prefix = QStringLiteral("Rückmeldung: ");
    for (const QString& line : QString::fromUtf8(output).split(u'\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    return std::nullopt;
}

std::optional<QString> FormatWorkflow::format(const ActionContext& context, const FormatRequest& request,
                                              FSChoice choice, const QString& name, PartitionScheme scheme)
{
    if (!traits(choice).canMake)
        return quotedName(choice == FSChoice::apfs ? QStringLiteral("APFS") : QStringLiteral("Mac OS Extended"))
            + QStringLiteral(" kann unter Linux nicht angelegt werden. ") + refusalEnd;
    if (std::optional<QString> problem = sizeProblem(choice, resultingPartitionBytes(request, scheme)))
        return problem;
    // The disk as it is now must be the one the dialog was opened for.
    std::optional<Disk> disk = context.currentDisk(request.targetID);
    // Device ids are reused when disks are swapped, so the same id is not enough; the lock key and
    // the size must match as well.
    bool same = disk && disk->id == request.diskID && disk->lockKey == request.lockKey;
    if (same && request.wholeDisk)
        same = disk->size == request.size;
    // For a partition the disk's size is not compared. Instead the disk must still hold a
    // partition with the same id and the same size, as repartitioning can give an old id to
    // another range.
    if (same && !request.wholeDisk) {
        same = false;
        for (const Partition& partition : disk->partitions)
            same = same || (partition.id == request.targetID && partition.size == request.size);
    }
    if (!same)
        return quotedName(request.title)
            + QStringLiteral(" ist nicht mehr dasselbe Laufwerk wie beim Öffnen des Dialogs. ") + refusalEnd;
    // Asked again here because the disk may have been locked after the sheet was opened. The
    // current disk's key is used, which equals the request's after the check above.
    if (context.isLockedNow(disk->lockKey)) {
        context.appendNote(QStringLiteral("Formatieren abgelehnt: ") + disk->id + QStringLiteral(" ist gesperrt"));
        return quotedName(disk->name) + QStringLiteral(" ist gegen Formatieren gesperrt. Hebe zuerst die Sperre auf.");
    }

    const ActionContext::Tools& tools = context.tools();
    const CommandLine erase = eraseLine(tools, *disk, request, choice, name, scheme);
    const QString eraseTitle = QStringLiteral("Löschen: ") + (request.wholeDisk ? disk->id : request.targetID);
    const QString prompt = QStringLiteral("Brelvaro möchte „") + disk->id + QStringLiteral("“ löschen und neu formatieren.");
    Runner runner{context};
    platform::ShellResult result = runner.run(erase, eraseTitle, prompt, true);
    // Done before the result is looked at: the unmounts come first in the command line and may
    // have taken effect even if the erase then failed.
    for (const Partition& partition : disk->partitions)
        context.forgetOwnMount(partition.id);
    if (result.status != 0)
        return FailureMessage::of(result, QStringLiteral("Das Laufwerk konnte nicht gelöscht werden."));

    // An erased partition is looked up under its old id. Erasing a whole disk writes a new
    // partition table, so the id of its partition has to be read from a fresh listing.
    std::optional<QString> target = request.targetID;
    if (request.wholeDisk) {
        std::optional<QVariantMap> listing =
            context.forms().runPlist(tools.diskutil, {QStringLiteral("list"), QStringLiteral("-plist"), disk->id});
        target = listing ? newPartition(*listing) : std::nullopt;
    }
    if (!target)
        return QStringLiteral("Die neue Partition wurde nicht gefunden.");
    const QString device = QStringLiteral("/dev/") + *target;

    // No retry on an ordinary failure, since the formatter's refusal would only be repeated; if
    // the erase needed administrator rights, this runs with them at once.
    result = runner.run(handOffLine(tools, choice, name, *target),
                        traits(choice).handOffFormat + QStringLiteral(" formatieren (Auftrag an die Erweiterung): ") + *target,
                        prompt, false);
    if (result.cancelled)
        return std::nullopt;
    // Without an answer line the whole trimmed output takes its place, or a fixed text if there is
    // none, so that the error messages below can name a reason.
    const QString answer = answerOf(result.data).value_or([&] {
        const QString output = ProtocolEntry::trimmedOutput(result.data);
        return output.isEmpty() ? QStringLiteral("keine Rückmeldung der Erweiterung") : output;
    }());

    // Both are required: an "ok" with a failing status is handled as a failure.
    if (answer == u"ok" && result.status == 0) {
        if (choice != FSChoice::ntfs) {
            platform::ShellResult mounted = runner.run(MountActions::remountLine(tools, device, Output::merged),
                                                       QStringLiteral("Einbinden nach dem Formatieren: ") + *target,
                                                       prompt, false);
            return FailureMessage::of(mounted, QStringLiteral("Formatiert, aber das Einbinden ist fehlgeschlagen."));
        }
        // Nothing is mounted from here for NTFS with our own driver. With the system's driver a
        // remount is run, and its result is dropped, so that a failed mount does not report the
        // finished format as failed.
        if (context.backend() == DriverBackend::system)
            context.forms().runShell(MountActions::remountLine(tools, device, Output::discarded));
        return std::nullopt;
    }
    // The erase left ExFAT here, not the chosen NTFS, so there is no usable fallback. For exFAT
    // and FAT32 the erase has already made the chosen file system, and the steps below keep it.
    if (choice == FSChoice::ntfs)
        return QStringLiteral("Das Formatieren ist fehlgeschlagen: ") + answer;

    // Our formatter may have written part of the device before it failed:
    // the system erase is repeated unless it refused before writing.
    if (!answer.endsWith(refusalEnd)) {
        platform::ShellResult again = runner.run(erase, eraseTitle, prompt, true);
        if (again.status != 0)
            return FailureMessage::of(again, QStringLiteral("Das Laufwerk konnte nicht gelöscht werden."));
    }
    context.appendNote(QStringLiteral("Eigener Formatierer nicht gelaufen – das Laufwerk bleibt mit dem Systemformat formatiert."));
    runner.run(MountActions::remountLine(tools, device, Output::merged),
               QStringLiteral("Einbinden nach dem Formatieren: ") + *target, prompt, false);
    QString reason = answer;
    // The text that follows starts with a full stop; without this a reason such as "Es wurde
    // nichts verändert." would end in two.
    if (reason.endsWith(u'.'))
        reason.chop(1);
    return QStringLiteral("Der eigene Formatierer ist fehlgeschlagen: ") + reason
        + QStringLiteral(". Das Laufwerk hat das Systemformat behalten.");
}

} // namespace brelvaro::model
