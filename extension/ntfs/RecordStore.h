#pragma once
// The volume's bytes on the device as streams map them: reads and writes
// through run lists, MFT records written with their fixups and their copy in
// $MFTMirr, and the caches over them (recently read records and index
// blocks, index blocks as a directory index checked them, streams parsed
// from a directory's allocation, the last name a directory index searched
// for). Every write passes through here, so no cache outlives the bytes it
// holds; the count of writes tells a caller that nothing changed. Writes are
// refused until the volume has been made writable. Knows the cluster
// geometry once the volume has read its boot sector. Refers to the volume's
// device and up-case table; owned by the volume.
// Reads of records and through runs may come from several threads at once
// while nothing is written; the caches of the directory index (checked
// blocks, kept streams, the last name found) are for one thread at a time.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "extension/device/BlockDevice.h"
#include "extension/device/Bytes.h"
#include "extension/ntfs/AttrStream.h"
#include "extension/ntfs/Collation.h"
#include "extension/ntfs/IndexEntry.h"
#include "extension/ntfs/MetadataCache.h"
#include "extension/ntfs/Run.h"

namespace brelvaro::ntfs {

class RecordStore {
public:
    RecordStore(device::BlockDevice& device, const UpcaseTable& upcase) : m_device(device), m_upcase(upcase) {}
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    // Before the first read or write through runs.
    void setGeometry(std::int64_t clusterBytes, std::uint64_t clusterCount);
    // Before the first record is read: the size of one, and the first
    // cluster of $MFTMirr (0: no copy is known).
    void setRecordGeometry(std::int64_t recordBytes, std::uint64_t mirrorLCN);
    // Where the $MFT lies and how long it is, as record 0 on disk says.
    void setMFT(RunList runs, std::uint64_t sizeBytes);
    const RunList& mftRuns() const { return m_mftRuns; }
    std::uint64_t mftSize() const { return m_mftSize; }
    std::uint64_t recordCount() const { return m_mftSize / m_recordBytes; }
    std::uint64_t recordBytes() const { return m_recordBytes; }
    std::uint64_t clusterBytes() const { return m_clusterBytes; }
    const UpcaseTable& upcase() const { return m_upcase; }

    // The record's bytes with fixups removed, not parsed. Records 0 to 3
    // whose write was torn are read from their copy in $MFTMirr, which the
    // next write preparation puts back.
    device::Bytes readRecordBytes(std::uint64_t number);

    // count absent: to the end of the stream.
    device::Bytes read(const AttrStream& stream, std::uint64_t offset, std::optional<std::int64_t> count = std::nullopt);
    // The same into the caller's buffer; reads at most out.size() bytes and
    // returns how many it stored.
    std::size_t readInto(const AttrStream& stream, std::uint64_t offset, std::span<std::uint8_t> out);
    // read() for index blocks and bitmaps: may answer from the metadata cache.
    device::Bytes readMetadata(const AttrStream& stream, std::uint64_t offset, std::size_t count);

    // Reads count bytes at a stream offset; holes and bytes past the last run read as zeros.
    device::Bytes readRuns(const RunList& runs, std::uint64_t offset, std::size_t count);
    void readRunsInto(const RunList& runs, std::uint64_t offset, std::span<std::uint8_t> out);
    // readRunsInto() through the metadata cache, for bytes one run maps.
    void readMetadataInto(const RunList& runs, std::uint64_t offset, std::span<std::uint8_t> out);
    // The same as a new buffer, copied once from the cache when it holds the bytes.
    device::Bytes readMetadataBytes(const RunList& runs, std::uint64_t offset, std::size_t count);
    // Where the count bytes at offset lie on the device, when one run maps them all.
    std::optional<std::uint64_t> devicePosition(const RunList& runs, std::uint64_t offset, std::size_t count) const;
    // Writing; readOnly until setWritable(true).
    void setWritable(bool writable) { m_writable = writable; }
    bool isWritable() const { return m_writable; }
    void requireWritable() const;
    // Raw writes into the clusters a run list maps; callers apply fixups.
    void writeRuns(const RunList& runs, std::uint64_t offset, std::span<const std::uint8_t> data);
    // bytes: the unprotected record of the record size. The sequence number
    // moves on from the one on disk; mirrored to $MFTMirr.
    void writeRecord(std::uint64_t number, const device::Bytes& bytes);
    // Puts a record already protected into $MFTMirr, when the mirror holds one of that number.
    void writeMirror(std::uint64_t number, const device::Bytes& protectedRecord);
    std::uint64_t writeCount() const { return m_writeCount; }
    // A write that must be on the device before any other: armed, it runs
    // ahead of the next write, disarmed while it runs (its own writes pass)
    // and armed again when it fails. A write of record while it is armed
    // follows it and carries its change too: amend puts it in the bytes.
    struct FirstWrite {
        std::function<void()> write;
        std::uint64_t record = 0;
        std::function<void(device::Bytes&)> amend;
    };
    void armFirstWrite(FirstWrite first) { m_firstWrite = std::move(first); }
    void disarmFirstWrite() { m_firstWrite.reset(); }
    MetadataCache& metadataCache() { return m_metadataCache; }

    // Index blocks as a directory index read and checked them (fixups
    // removed), by device position, until a write overlaps them: the
    // transactions of one request (a lookup, then the create) read and check
    // a block once. A few are kept, the last ones read.
    struct CheckedBlock {
        device::Bytes bytes;
        std::size_t from = 0;
        std::size_t to = 0;
        std::uint16_t sequence = 0;
    };
    // The kept block of count bytes at offset of the runs; stays valid until
    // the next write or the next block kept.
    const CheckedBlock* checkedBlock(const RunList& runs, std::uint64_t offset, std::size_t count);
    // Keeps the block unless no single run maps it; then the block stays the caller's.
    const CheckedBlock* keepCheckedBlock(const RunList& runs, std::uint64_t offset, CheckedBlock&& block);

    // The answer of the last search of a directory's index for a name (the
    // entry, or none), while nothing has been written since.
    const std::optional<IndexEntry>* lastFound(std::uint64_t directory, std::u16string_view name) const;
    void noteFound(std::uint64_t directory, std::u16string_view name, const std::optional<IndexEntry>& entry);

    // Streams parsed from a non-resident attribute, by the attribute's bytes:
    // a directory's allocation is parsed once, not once a transaction, and a
    // changed attribute is another key. A few are kept.
    const AttrStream* keptStream(std::span<const std::uint8_t> attribute) const;
    void keepStream(std::span<const std::uint8_t> attribute, const AttrStream& stream);

private:
    void checkReadable(const AttrStream& stream, std::uint64_t offset, std::uint64_t count) const;
    void runFirstWrite();
    // The copy of record number (one of the first few) in $MFTMirr, fixed
    // up; none when there is no readable copy.
    std::optional<device::Bytes> mirrorCopy(std::uint64_t number);
    // After two misses in a row: the record at position and the ones after
    // it, as far as one read of its run goes, into the cache; none on failure.
    std::optional<device::Bytes> readRecordsAhead(std::uint64_t number, std::uint64_t position);

    device::BlockDevice& m_device;
    const UpcaseTable& m_upcase;
    std::uint64_t m_clusterBytes = 4096;
    std::uint64_t m_clusterCount = 0;
    std::uint64_t m_recordBytes = 1024;
    std::uint64_t m_mirrorLCN = 0;
    RunList m_mftRuns;
    std::uint64_t m_mftSize = 0;
    // The record after the last ones read from the device; readers that
    // share the volume read records side by side.
    std::atomic<std::uint64_t> m_recordAfterMiss = UINT64_MAX;
    MetadataCache m_metadataCache;
    std::uint64_t m_writeCount = 0;
    bool m_writable = false;
    std::optional<FirstWrite> m_firstWrite;
    std::map<std::uint64_t, CheckedBlock> m_checkedBlocks; // by device position
    std::vector<std::pair<device::Bytes, AttrStream>> m_keptStreams; // attribute bytes, stream; the oldest first
    struct FoundName {
        std::uint64_t directory = 0;
        std::u16string name;
        std::uint64_t writeCount = 0;
        std::size_t upcaseSize = 0; // names compare through the table as loaded then
        std::optional<IndexEntry> entry;
    };
    std::optional<FoundName> m_lastFound;
};

} // namespace brelvaro::ntfs
