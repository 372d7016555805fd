/*
 * Tests a replacing rename in advance, so that its target is not removed for a rename that then
 * fails. checkRename goes from the name and the record numbers to the kinds of the two entries,
 * the source's attributes and the directory tree, and last to the space in the source's record.
 * The helpers read the volume afresh; only checkRoom may lead to a write.
 */
#include "fskit/RenameChecks.h"

#include <algorithm>
#include <cerrno>

#include "device/ByteView.h"
#include "device/NTFSError.h"
#include "device/Unicode.h"
#include "ntfs/NameAttributes.h"
#include "platform/fskit/FSError.h"

namespace {
constexpr int maxParentSteps = 4096;

// Up to the next multiple of 8: 13 becomes 16, 16 stays 16.
std::uint64_t rounded(std::uint64_t n) { return (n + 7) / 8 * 8; }

// Climbs from the destination towards the root and refuses if it meets the directory being moved,
// the destination itself included. The step limit ends the climb when a chain of parents never
// reaches the root.
void checkNotInsideItself(NTFSVolume& volume, std::uint64_t directory, std::uint64_t to)
{
    std::uint64_t at = to;
    for (int steps = 0; steps < maxParentSteps && at != NTFSVolume::rootRecord; ++steps) {
        if (at == directory)
            throw NTFSError::io("Ordner kann nicht in sich selbst verschoben werden");
        at = volume.info(at).parent;
    }
}

bool nameFits(const Bytes& bytes, std::uint64_t from, const DirEntry& source, std::string_view newName)
{
    // source must be a name that its record holds under from, because front() below needs at least
    // one match. Only that first name counts as freed space.
    std::vector<NameAttr> selected = namesToRemove(nameAttributes(bytes), from, utf16FromUTF8(source.name));
    const std::uint64_t needed = rounded(FileNameField::name + 2 * utf16FromUTF8(newName).size());
    const std::uint64_t freed = rounded(selected.front().value.size());
    ByteView header(bytes);
    // With 1000 bytes in use, 1024 allocated, 96 needed and 80 freed, 1096 <= 1104 fits.
    return header.u32(RecordField::bytesInUse) + needed <= header.u32(RecordField::bytesAllocated) + freed;
}

// The source's record must hold the new name. Room is made the way the
// rename itself would make it (contents moved out to clusters, a directory's
// index root pushed into a block): that changes where data lives, never
// what it is, and tells for certain whether the name then fits.
void checkRoom(NTFSVolume& volume, std::uint64_t from, const DirEntry& source, std::string_view newName)
{
    Bytes bytes = volume.readRecordBytes(source.recordNumber);
    if (nameFits(bytes, from, source, newName))
        return;
    volume.makeRoom(source.recordNumber, bytes, source.isDirectory);
    if (!nameFits(bytes, from, source, newName))
        throw NTFSError::unsupported("MFT-Eintrag voll (Name zu lang für diese Datei)");
}
} // namespace

void checkRename(NTFSVolume& volume, std::uint64_t from, const DirEntry& source, std::uint64_t to,
                 std::string_view newName, const DirEntry& target)
{
    NTFSVolume::validateName(newName);
    if (source.recordNumber < SystemRecord::firstUserRecord || from == SystemRecord::extend ||
        to == SystemRecord::extend)
        throw NTFSError::io("Systemdatei kann nicht umbenannt werden");
    // Stands before the comparison of kinds, so a file aimed at a directory with entries gets
    // notEmpty and only an empty one gives EISDIR.
    if (target.isDirectory && !volume.list(target.recordNumber, true).empty())
        throw NTFSError::notEmpty();
    if (source.isDirectory && !target.isDirectory)
        throw FSPOSIXError(ENOTDIR);
    if (!source.isDirectory && target.isDirectory)
        throw FSPOSIXError(EISDIR);

    MFTRecord record = volume.readRecord(source.recordNumber);
    if (std::any_of(record.attributes.begin(), record.attributes.end(),
                    [](const Attribute& a) { return a.type == AttrType::attributeList; }))
        throw NTFSError::unsupported("Datei mit ausgelagerten Attributen");
    // Within the same directory the parent does not change, so no loop can arise and the climb is
    // spared.
    if (source.isDirectory && from != to)
        checkNotInsideItself(volume, source.recordNumber, to);
    // Last, because it may move data: a rename refused by the checks above has written nothing.
    checkRoom(volume, from, source, newName);
}
