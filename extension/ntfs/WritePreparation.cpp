// Turning an opened volume writable: the refusals, the allocation state and
// the journal reset; and asking for durability.
#include <algorithm>
#include <cctype>

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/BitCount.h"
#include "extension/ntfs/Fixups.h"
#include "extension/ntfs/MFTMirror.h"
#include "extension/ntfs/NTFSVolume.h"
#include "extension/ntfs/VolumeInformation.h"

namespace brelvaro::ntfs {

namespace {
// The restart page at the start of $LogFile.
namespace RestartField {
constexpr std::size_t restartAreaOffset = 0x18;
// within the restart area
constexpr std::size_t clientInUseList = 0x0C;
constexpr std::size_t flags = 0x0E;
} // namespace RestartField
constexpr std::uint16_t restartCleanShutdown = 0x0002;
constexpr std::uint16_t noClient = 0xFFFF;
constexpr std::int64_t journalProbeBytes = 4096;
constexpr std::size_t journalResetChunk = 1048576;

constexpr std::string_view hibernationFileName = "hiberfil.sys";

bool readsWhole(device::Bytes record)
{
    try {
        applyFixups(record, "FILE");
        return true;
    } catch (const device::NTFSError&) {
        return false;
    }
}

// The first records and their copies in $MFTMirr, by record number, with
// fixups still applied; only records whose two versions differ.
struct MirrorPair {
    std::uint64_t number = 0;
    device::Bytes primary;
    device::Bytes copy;
};

std::vector<MirrorPair> differingMirrorRecords(NTFSVolume& volume)
{
    std::vector<MirrorPair> pairs;
    std::optional<AttrStream> mirror = volume.stream(volume.readRecord(MFTMirror::record).attributes, AttrType::data, "");
    if (!mirror || mirror->residentValue)
        return pairs;
    const std::uint64_t recordSize = std::uint64_t(volume.mftRecordSize());
    const std::uint64_t count = std::min(MFTMirror::recordCount(std::uint64_t(volume.clusterSize()), recordSize),
                                         mirror->dataSize / recordSize);
    for (std::uint64_t number = 0; number < count; ++number) {
        device::Bytes primary = volume.records().readRuns(volume.mftRuns(), number * recordSize, std::size_t(recordSize));
        device::Bytes copy = volume.records().readRuns(mirror->runs, number * recordSize, std::size_t(recordSize));
        if (primary != copy)
            pairs.push_back({number, std::move(primary), std::move(copy)});
    }
    return pairs;
}

// A cut between the write of one of the first records and the write of its
// copy leaves $MFTMirr behind, and peers refuse to mount such a volume. The
// $MFT copy is always written first: where it reads whole, it is the newer;
// where its write was torn, the copy is the record as it was before.
void bringMirrorInStep(NTFSVolume& volume)
{
    std::optional<AttrStream> mirror = volume.stream(volume.readRecord(MFTMirror::record).attributes, AttrType::data, "");
    if (!mirror || mirror->residentValue)
        return;
    const std::uint64_t recordSize = std::uint64_t(volume.mftRecordSize());
    for (const MirrorPair& pair : differingMirrorRecords(volume)) {
        if (readsWhole(pair.primary))
            volume.records().writeRuns(mirror->runs, pair.number * recordSize, pair.primary);
        else if (readsWhole(pair.copy))
            volume.records().writeRuns(volume.mftRuns(), pair.number * recordSize, pair.copy);
    }
}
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

    const bool journalReset = checkJournal();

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
        resetJournal();
    bringMirrorInStep(*this);
    // Without the file Windows finds no state to resume and starts afresh.
    if (hibernated) {
        remove(rootRecord, *hibernated);
        m_removedHibernationFile = true;
    }
    guard.succeeded = true;
}

std::vector<std::uint64_t> NTFSVolume::mirrorDifferences()
{
    std::vector<std::uint64_t> numbers;
    for (const MirrorPair& pair : differingMirrorRecords(*this))
        numbers.push_back(pair.number);
    return numbers;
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

bool NTFSVolume::checkJournal()
{
    device::Bytes page = read(dataStream(SystemRecord::logFile), 0, journalProbeBytes);
    if (std::all_of(page.begin(), page.end(), [](std::uint8_t b) { return b == 0xFF; }))
        return true;
    if (page.size() < 4 || !std::equal(page.begin(), page.begin() + 4, "RSTR"))
        throw device::NTFSError::unsupported("Journal nicht lesbar");
    device::ByteView view(page);
    std::size_t area = view.u16(RestartField::restartAreaOffset);
    if (view.u16(area + RestartField::flags) & restartCleanShutdown)
        return false;
    if (view.u16(area + RestartField::clientInUseList) == noClient)
        return false;
    throw device::NTFSError::unsupported("Journal enthält unerledigte Vorgänge (unter Windows sauber herunterfahren)");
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

void NTFSVolume::resetJournal()
{
    AttrStream journal = dataStream(SystemRecord::logFile);
    const device::Bytes empty(std::size_t(std::min<std::uint64_t>(journalResetChunk, journal.dataSize)), 0xFF);
    for (std::uint64_t offset = 0; offset < journal.dataSize; offset += journalResetChunk) {
        std::size_t count = std::size_t(std::min<std::uint64_t>(journalResetChunk, journal.dataSize - offset));
        writeRuns(journal.runs, offset, std::span(empty).first(count));
    }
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
