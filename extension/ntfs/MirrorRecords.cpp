// Comparing the first records with $MFTMirr, and putting the two in step.
#include "extension/ntfs/MirrorRecords.h"

#include <algorithm>
#include <optional>

#include "extension/device/NTFSError.h"
#include "extension/ntfs/AttrStream.h"
#include "extension/ntfs/AttrType.h"
#include "extension/ntfs/Fixups.h"
#include "extension/ntfs/MFTMirror.h"
#include "extension/ntfs/MFTRecord.h"
#include "extension/ntfs/RecordStore.h"
#include "extension/ntfs/VolumeMachinery.h"

namespace brelvaro::ntfs {

namespace {
// Takes the record by value because applyFixups() works in place, and the caller still needs the
// bytes in their on-disk form for writing.
bool readsWhole(device::Bytes record)
{
    try {
        applyFixups(record, "FILE");
        return true;
    } catch (const device::NTFSError&) {
        return false;
    }
}

std::optional<AttrStream> mirrorStream(RecordStore& records)
{
    return streamOf(parseRecord(records.readRecordBytes(MFTMirror::record), MFTMirror::record).attributes,
                    AttrType::data, "");
}
} // namespace

// Reads both versions through their run lists as raw bytes, without undoing fixups, so a torn
// record can still be fetched and compared. A missing or resident mirror stream gives no pairs.
std::vector<MirrorRecords::Pair> MirrorRecords::differingPairs()
{
    RecordStore& records = m_machinery.records();
    std::vector<Pair> pairs;
    std::optional<AttrStream> mirror = mirrorStream(records);
    if (!mirror || mirror->residentValue)
        return pairs;
    const std::uint64_t recordSize = records.recordBytes();
    // The shorter of the expected mirror and its actual data sets the limit. The division drops a
    // partial last record: 4096 bytes of 1024-byte records allow 4, and 4608 bytes still allow 4.
    const std::uint64_t count =
        std::min(MFTMirror::recordCount(records.clusterBytes(), recordSize), mirror->dataSize / recordSize);
    for (std::uint64_t number = 0; number < count; ++number) {
        device::Bytes primary = records.readRuns(records.mftRuns(), number * recordSize, std::size_t(recordSize));
        device::Bytes copy = records.readRuns(mirror->runs, number * recordSize, std::size_t(recordSize));
        // The comparison covers the fixup bytes too, so two records with equal content but
        // different update sequence numbers count as differing.
        if (primary != copy)
            pairs.push_back({number, std::move(primary), std::move(copy)});
    }
    return pairs;
}

std::vector<std::uint64_t> MirrorRecords::differences()
{
    std::vector<std::uint64_t> numbers;
    for (const Pair& pair : differingPairs())
        numbers.push_back(pair.number);
    return numbers;
}

// The $MFT copy is always written first: where it reads whole, it is the
// newer; where its write was torn, the copy is the record as it was before.
void MirrorRecords::bringInStep()
{
    RecordStore& records = m_machinery.records();
    // Looked up again here because the pairs carry only bytes, while writing a copy needs the
    // mirror's runs.
    std::optional<AttrStream> mirror = mirrorStream(records);
    if (!mirror || mirror->residentValue)
        return;
    const std::uint64_t recordSize = records.recordBytes();
    for (const Pair& pair : differingPairs()) {
        // The order of the tests decides the direction: when both versions read whole, the $MFT
        // one overwrites the copy. When neither does, both stay untouched.
        if (readsWhole(pair.primary))
            records.writeRuns(mirror->runs, pair.number * recordSize, pair.primary);
        else if (readsWhole(pair.copy))
            records.writeRuns(records.mftRuns(), pair.number * recordSize, pair.copy);
    }
}

} // namespace brelvaro::ntfs
