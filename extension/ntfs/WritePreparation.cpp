// Turning an opened volume writable: the refusals, the allocation state, the
// journal reset and the mirror put in step; the marks in record 3; and asking
// for durability.
#include <algorithm>
#include <cctype>

#include "extension/device/NTFSError.h"
#include "extension/ntfs/BitCount.h"
#include "extension/ntfs/Journal.h"
#include "extension/ntfs/MirrorRecords.h"
#include "extension/ntfs/NTFSVolume.h"
#include "extension/ntfs/VolumeInformation.h"

namespace brelvaro::ntfs {

namespace {
constexpr std::string_view hibernationFileName = "hiberfil.sys";
} // namespace

void NTFSVolume::prepareForWriting(Hibernation hibernation)
{
    if (!m_device->isWritable())
        throw device::NTFSError::readOnly();

    // Without a readable version there is nothing to refuse on.
    if (std::optional<VolumeInformation> version = VolumeInformation::fromRecord(readRecord(SystemRecord::volume))) {
        if (version->majorVersion != 3)
            throw device::NTFSError::unsupported("NTFS-Version " + std::to_string(version->majorVersion) + "."
                                         + std::to_string(version->minorVersion));
        m_markedDirty = version->isDirty();
    }

    const bool journalReset = Journal(m_records, dataStream(SystemRecord::logFile)).isReset();

    m_upcase.clear();
    loadUpcase();
    // Windows writes back its hibernated state on resume, over whatever we wrote.
    std::optional<std::string> hibernated = hibernationFile();
    if (hibernated && hibernation == Hibernation::refuse)
        throw device::NTFSError::unsupported(
            "Windows ist im Ruhezustand oder im Schnellstart (unter Windows vollständig herunterfahren)");

    AttrStream bitmap = dataStream(SystemRecord::bitmap);
    const std::uint64_t clusters = totalClusters();
    // Bits past the last cluster are never used: do not load them.
    const std::uint64_t neededBytes = std::min(bitmap.dataSize, (clusters + 7) / 8);
    device::Bytes bits = read(bitmap, 0, std::int64_t(neededBytes));
    const std::uint64_t used = countSetBits(bits, clusters);
    // Clusters the bitmap does not reach count as free here, though the
    // allocator never hands them out.
    m_clusters.load(std::move(bits), bitmap.runs, clusters, clusters - used,
                    std::min(m_mftLCN + clusters / 8, clusters / 2));

    // The journal reset writes through writeRuns, which wants a writable volume.
    m_records.setWritable(true);
    // A volume reported read-only must never accept writes.
    struct ReadOnlyOnFailure {
        RecordStore& records;
        bool succeeded = false;
        ~ReadOnlyOnFailure()
        {
            if (!succeeded)
                records.setWritable(false);
        }
    } guard{m_records};
    if (!journalReset)
        Journal(m_records, dataStream(SystemRecord::logFile)).reset();
    MirrorRecords(*this).bringInStep();
    // Without the file Windows finds no state to resume and starts afresh.
    if (hibernated) {
        remove(rootRecord, *hibernated);
        m_removedHibernationFile = true;
    }
    guard.succeeded = true;
}

std::vector<std::uint64_t> NTFSVolume::mirrorDifferences()
{
    return MirrorRecords(*this).differences();
}

bool NTFSVolume::dirtyOnDisk()
{
    return m_marks.dirtyOnDisk();
}

void NTFSVolume::setMarkedDirty(bool dirty)
{
    m_marks.setDirty(dirty);
    m_markedDirty = dirty;
}

bool NTFSVolume::driverMarkOnDisk()
{
    return m_marks.driverMarkOnDisk();
}

void NTFSVolume::markDriverUseAtFirstWrite()
{
    m_marks.markDriverUseAtFirstWrite();
}

void NTFSVolume::clearDriverMark()
{
    m_marks.clearDriverMark();
}

std::optional<std::string> NTFSVolume::hibernationFile()
{
    std::optional<DirEntry> entry = find(rootRecord, hibernationFileName);
    if (!entry || entry->isDirectory)
        return std::nullopt;
    std::optional<AttrStream> data = stream(allAttributes(readRecord(entry->recordNumber)), AttrType::data, "");
    if (!data)
        return std::nullopt;
    device::Bytes magic = read(*data, 0, 4);
    auto lower = [](std::uint8_t c) { return char(std::tolower(c)); };
    if (magic.size() == 4 && lower(magic[0]) == 'h' && lower(magic[1]) == 'i' && lower(magic[2]) == 'b'
        && lower(magic[3]) == 'r')
        return entry->name;
    return std::nullopt;
}

void NTFSVolume::flush()
{
    try {
        updateLaggingEntries();
    } catch (...) {
        // Entries that stay behind only repeat older times and sizes; a
        // device that failed them says so in the sync below.
    }
    m_device->sync();
}

} // namespace brelvaro::ntfs
