// put, truncate, setstream, rmstream and settime: the contents, named streams
// and times of one existing (or, for put, new) file on a prepared volume.
#include <algorithm>
#include <filesystem>
#include <istream>

#include "extension/device/NTFSError.h"
#include "extension/device/Unicode.h"
#include "extension/ntfs/NTFSVolume.h"
#include "tools/brelvaro-ntfs/Arguments.h"
#include "tools/brelvaro-ntfs/Commands.h"
#include "tools/brelvaro-ntfs/ContentWrite.h"
#include "tools/brelvaro-ntfs/HostInput.h"
#include "tools/brelvaro-ntfs/NewFile.h"
#include "tools/brelvaro-ntfs/ParentPath.h"
#include "tools/brelvaro-ntfs/TransferProgress.h"

namespace brelvaro::ntfscli {

namespace {
// setStream holds the whole value in memory; beyond this the user hears why.
constexpr std::uint64_t maxStreamBytes = 256 * 1048576;

struct Target {
    std::uint64_t record = ntfs::NTFSVolume::rootRecord;
    bool isDirectory = true;
    std::string display;
};

Target entryTarget(const ParentPath& path, const ntfs::DirEntry& entry)
{
    return {entry.recordNumber, entry.isDirectory, path.display};
}

// The existing file or directory a command changes. The root may have its
// times and streams changed; the volume refuses changes of the other system files.
Target existingTarget(ntfs::NTFSVolume& volume, const std::string& typed, bool rootAllowed)
{
    ParentPath path = resolveParentPath(volume, typed);
    if (path.isRoot()) {
        if (!rootAllowed)
            throw device::NTFSError::invalidArgument("/ ist ein Ordner");
        return {ntfs::NTFSVolume::rootRecord, true, path.display};
    }
    std::optional<ntfs::DirEntry> entry = findEntry(volume, path.directory, path.name);
    if (!entry)
        throw device::NTFSError::notFound(path.display);
    return entryTarget(path, *entry);
}

std::uint64_t fileRecord(const Target& target)
{
    if (target.isDirectory)
        throw device::NTFSError::invalidArgument(target.display + " ist ein Ordner");
    return target.record;
}

// Windows cannot address a stream whose name holds a separator of paths or
// of streams, or a control character.
void validateStreamName(const std::string& name)
{
    for (char16_t unit : device::utf16FromUTF8(name))
        if (unit < 0x20 || unit == u':' || unit == u'/' || unit == u'\\')
            throw device::NTFSError::invalidName("Name des Datenstroms");
}

std::optional<device::Date> date(const std::optional<double>& seconds)
{
    if (!seconds)
        return std::nullopt;
    return device::dateFromUnixSeconds(*seconds);
}
} // namespace

int putCommand(ntfs::NTFSVolume& volume, const Arguments& arguments, std::istream& in)
{
    HostInput input(arguments.from, in);
    if (arguments.from) {
        std::error_code ignored;
        const std::uintmax_t size = std::filesystem::file_size(*arguments.from, ignored);
        progress::expectBytes(ignored ? 0 : std::uint64_t(size));
    }
    ParentPath path = resolveParentPath(volume, arguments.operands[1]);
    if (path.isRoot())
        throw device::NTFSError::invalidArgument("/ ist ein Ordner");
    if (std::optional<ntfs::DirEntry> entry = findEntry(volume, path.directory, path.name)) {
        replaceContent(volume, fileRecord(entryTarget(path, *entry)), input);
        return 0;
    }
    NewFile file(volume, path.directory, path.name);
    replaceContent(volume, file.record(), input);
    file.keep();
    return 0;
}

int truncateCommand(ntfs::NTFSVolume& volume, const Arguments& arguments)
{
    std::uint64_t file = fileRecord(existingTarget(volume, arguments.operands[1], false));
    volume.setSize(file, arguments.size, false);
    volume.trimAllocation(file);
    return 0;
}

int setStreamCommand(ntfs::NTFSVolume& volume, const Arguments& arguments, std::istream& in)
{
    const std::string& name = arguments.operands[2];
    validateStreamName(name);
    HostInput input(arguments.from, in);
    Target target = existingTarget(volume, arguments.operands[1], true);
    volume.setStream(target.record, name, input.readAll(maxStreamBytes));
    return 0;
}

int removeStreamCommand(ntfs::NTFSVolume& volume, const Arguments& arguments)
{
    const std::string& name = arguments.operands[2];
    Target target = existingTarget(volume, arguments.operands[1], true);
    // Asked before looking for the stream: a system file has none to lose.
    volume.requireUnprotected(target.record);
    std::vector<std::string> names = volume.streamNames(target.record);
    if (std::find(names.begin(), names.end(), name) == names.end())
        throw device::NTFSError::notFound("Datenstrom \u201E" + name + "\u201C von " + target.display);
    volume.setStream(target.record, name, std::nullopt);
    return 0;
}

int setTimeCommand(ntfs::NTFSVolume& volume, const Arguments& arguments)
{
    Target target = existingTarget(volume, arguments.operands[1], true);
    volume.setTimes(target.record, date(arguments.created), date(arguments.modified), date(arguments.accessed));
    return 0;
}

} // namespace brelvaro::ntfscli
