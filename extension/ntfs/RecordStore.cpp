/*
 * Reads and writes streams and MFT records by translating byte offsets through run lists into
 * device positions. Plain reads end in readRunsInto(), while metadata reads first ask a cache
 * keyed by device position, which works only where devicePosition() finds the range inside one
 * run. Writes go through writeRuns(), which keeps the cache, the checked blocks and the remembered
 * name lookup in step with the device. The geometry must be set before a run list is walked, and
 * the $MFT's runs before a record is read.
 */
#include "extension/ntfs/RecordStore.h"

#include <algorithm>
#include <cstring>

#include "extension/device/ByteView.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/AttrType.h"
#include "extension/ntfs/CompressedRead.h"
#include "extension/ntfs/Fixups.h"
#include "extension/ntfs/MFTMirror.h"

namespace brelvaro::ntfs {

namespace {
// Records read together after two misses in a row.
constexpr std::uint64_t recordsAhead = 32;

// Bytes the run list maps, counting holes: a stream never holds data past it.
std::uint64_t mappedBytes(const RunList& runs, std::uint64_t clusterSize)
{
    // The highest run end counts, and a run whose end would overflow is skipped. Runs of 4
    // clusters at VCN 0 and 2 at VCN 4 give 6 * 4096 = 24576 bytes; a product too large for 64
    // bits is capped.
    std::uint64_t endVCN = 0;
    for (const Run& run : runs)
        if (run.length <= UINT64_MAX - run.vcn)
            endVCN = std::max(endVCN, run.vcn + run.length);
    return endVCN > UINT64_MAX / clusterSize ? UINT64_MAX : endVCN * clusterSize;
}
} // namespace

// The run checks divide by the cluster size, so it must not be zero.
void RecordStore::setGeometry(std::int64_t clusterBytes, std::uint64_t clusterCount)
{
    m_clusterBytes = std::uint64_t(clusterBytes);
    m_clusterCount = clusterCount;
}

// A mirrorLCN of 0, or one at or past the cluster count, makes mirrorCopy() give up without
// reading.
void RecordStore::setRecordGeometry(std::int64_t recordBytes, std::uint64_t mirrorLCN)
{
    m_recordBytes = std::uint64_t(recordBytes);
    m_mirrorLCN = mirrorLCN;
}

void RecordStore::setMFT(RunList runs, std::uint64_t sizeBytes)
{
    m_mftRuns = std::move(runs);
    m_mftSize = sizeBytes;
}

device::Bytes RecordStore::readRuns(const RunList& runs, std::uint64_t offset, std::size_t count)
{
    device::Bytes result(count);
    readRunsInto(runs, offset, result);
    return result;
}

// Fills all of out or throws; holes, gaps between runs and the range past the last run become
// zeros. Runs must be in ascending VCN order, because p, the next byte to fill, only moves
// forward. With 4096-byte clusters and one run of VCN 1, length 1, LCN 100, reading 4000 bytes at
// 6000 takes 2192 bytes from device position 409600 + 1904 and zeroes the other 1808.
void RecordStore::readRunsInto(const RunList& runs, std::uint64_t offset, std::span<std::uint8_t> out)
{
    if (out.empty())
        return;
    const std::uint64_t cluster = m_clusterBytes;
    const std::uint64_t clusters = m_clusterCount;
    const std::uint64_t count = out.size();
    const std::uint64_t end = count > UINT64_MAX - offset ? UINT64_MAX : offset + count;
    auto zero = [&](std::uint64_t from, std::uint64_t to) {
        std::memset(out.data() + (from - offset), 0, to - from);
    };
    std::uint64_t p = offset;
    for (const Run& run : runs) {
        // A run whose byte range does not fit 64 bits cannot be real.
        if (run.vcn > UINT64_MAX / cluster || run.length > UINT64_MAX / cluster - run.vcn)
            throw device::NTFSError::corrupt("Run-Liste");
        std::uint64_t runStart = run.vcn * cluster;
        std::uint64_t runEnd = (run.vcn + run.length) * cluster;
        if (p >= runEnd)
            continue;
        if (runStart >= end)
            break;
        if (p < runStart) {
            zero(p, runStart);
            p = runStart;
        }
        std::uint64_t stop = std::min(end, runEnd);
        if (run.lcn) {
            // The length is compared first so that clusters - run.length cannot wrap.
            if (run.length > clusters || *run.lcn > clusters - run.length)
                throw device::NTFSError::corrupt("Run-Liste zeigt hinter das Laufwerksende");
            m_device.readInto(*run.lcn * cluster + (p - runStart), out.subspan(p - offset, stop - p));
        } else {
            zero(p, stop);
        }
        p = stop;
        if (stop >= end)
            break;
    }
    if (p < end)
        zero(p, end);
}

// Answers only when the whole range lies in a single run with clusters on disk; a range over two
// runs, a hole or a gap gives nullopt, and callers then go without the cache. For a run at VCN 10,
// length 4, LCN 500 and 4096-byte clusters, offset 45056 maps to 2048000 + 4096 = 2052096.
std::optional<std::uint64_t> RecordStore::devicePosition(const RunList& runs, std::uint64_t offset,
                                                        std::size_t count) const
{
    // The same checks as readRunsInto(), so that a cached answer is one it would give.
    const std::uint64_t cluster = m_clusterBytes;
    for (const Run& run : runs) {
        if (run.vcn > UINT64_MAX / cluster || run.length > UINT64_MAX / cluster - run.vcn)
            return std::nullopt;
        std::uint64_t runStart = run.vcn * cluster;
        std::uint64_t runEnd = (run.vcn + run.length) * cluster;
        if (offset >= runEnd)
            continue;
        if (offset < runStart || count > runEnd - offset || !run.lcn || run.length > m_clusterCount
            || *run.lcn > m_clusterCount - run.length)
            return std::nullopt;
        return *run.lcn * cluster + (offset - runStart);
    }
    return std::nullopt;
}

void RecordStore::readMetadataInto(const RunList& runs, std::uint64_t offset, std::span<std::uint8_t> out)
{
    std::optional<std::uint64_t> position = devicePosition(runs, offset, out.size());
    if (position && m_metadataCache.read(*position, out))
        return;
    // The cache is filled only after the read has succeeded; a throw here stores nothing.
    readRunsInto(runs, offset, out);
    if (position)
        m_metadataCache.store(*position, out);
}

device::Bytes RecordStore::readMetadataBytes(const RunList& runs, std::uint64_t offset, std::size_t count)
{
    std::optional<std::uint64_t> position = devicePosition(runs, offset, count);
    if (position)
        if (std::optional<device::Bytes> cached = m_metadataCache.copy(*position, count))
            return *std::move(cached);
    device::Bytes bytes(count);
    readRunsInto(runs, offset, bytes);
    if (position)
        m_metadataCache.store(*position, bytes);
    return bytes;
}

// Finds a block by device position and exact size. The pointer leads into m_checkedBlocks, so it
// is lost once keepCheckedBlock() clears the map or writeRuns() erases the block; don't hold it
// across either.
const RecordStore::CheckedBlock* RecordStore::checkedBlock(const RunList& runs, std::uint64_t offset,
                                                         std::size_t count)
{
    std::optional<std::uint64_t> position = devicePosition(runs, offset, count);
    if (!position)
        return nullptr;
    auto found = m_checkedBlocks.find(*position);
    return found == m_checkedBlocks.end() || found->second.bytes.size() != count ? nullptr : &found->second;
}

// On nullptr the block has not been moved from, so the caller still has its contents.
const RecordStore::CheckedBlock* RecordStore::keepCheckedBlock(const RunList& runs, std::uint64_t offset,
                                                             CheckedBlock&& block)
{
    // A few suffice: the path of one name, in a directory or two.
    constexpr std::size_t keptBlocks = 16;
    std::optional<std::uint64_t> position = devicePosition(runs, offset, block.bytes.size());
    if (!position)
        return nullptr;
    // A full map is emptied as a whole, which ends all pointers handed out before, even when the
    // new block would replace a kept one.
    if (m_checkedBlocks.size() >= keptBlocks)
        m_checkedBlocks.clear();
    CheckedBlock& kept = m_checkedBlocks[*position];
    kept = std::move(block);
    return &kept;
}

// A null result means nothing usable is remembered; a pointer to an empty optional is a remembered
// answer without an entry. One write through writeRuns() changes m_writeCount and so retires the
// answer.
const std::optional<IndexEntry>* RecordStore::lastFound(std::uint64_t directory, std::u16string_view name) const
{
    if (!m_lastFound || m_lastFound->writeCount != m_writeCount || m_lastFound->directory != directory
        || m_lastFound->upcaseSize != m_upcase.size() || m_lastFound->name != name)
        return nullptr;
    return &m_lastFound->entry;
}

// Stamps the answer with the current write count, so it must be noted before any write follows the
// lookup. Only the latest lookup is kept.
void RecordStore::noteFound(std::uint64_t directory, std::u16string_view name, const std::optional<IndexEntry>& entry)
{
    m_lastFound = FoundName{directory, std::u16string(name), m_writeCount, m_upcase.size(), entry};
}

// The attribute's full bytes are the key, so an attribute that changed simply no longer matches
// and needs no invalidation. The pointer is good only until the next keepStream(), which may erase
// or move entries.
const AttrStream* RecordStore::keptStream(std::span<const std::uint8_t> attribute) const
{
    for (const auto& [bytes, stream] : m_keptStreams)
        if (std::equal(bytes.begin(), bytes.end(), attribute.begin(), attribute.end()))
            return &stream;
    return nullptr;
}

// The oldest entry goes when 8 are kept. Duplicates are not looked for here, so ask keptStream()
// first.
void RecordStore::keepStream(std::span<const std::uint8_t> attribute, const AttrStream& stream)
{
    constexpr std::size_t keptStreams = 8;
    if (m_keptStreams.size() == keptStreams)
        m_keptStreams.erase(m_keptStreams.begin());
    m_keptStreams.emplace_back(device::Bytes(attribute.begin(), attribute.end()), stream);
}

// Writes only into clusters already mapped: a hole, a gap or the end of the runs throws, so space
// must be allocated beforehand. Runs are checked as they are reached, so pieces written before a
// later run throws stay on the device.
void RecordStore::writeRuns(const RunList& runs, std::uint64_t offset, std::span<const std::uint8_t> data)
{
    requireWritable();
    if (data.empty())
        return;
    if (m_firstWrite)
        runFirstWrite();
    const std::uint64_t cluster = m_clusterBytes;
    const std::uint64_t clusters = m_clusterCount;
    if (data.size() > UINT64_MAX - offset)
        throw device::NTFSError::corrupt("Schreiben hinter das Ende des belegten Bereichs");
    const std::uint64_t end = offset + data.size();
    std::uint64_t pos = offset;
    for (const Run& run : runs) {
        if (run.vcn > UINT64_MAX / cluster || run.length > UINT64_MAX / cluster - run.vcn)
            throw device::NTFSError::corrupt("Run-Liste");
        const std::uint64_t runStart = run.vcn * cluster;
        const std::uint64_t runEnd = (run.vcn + run.length) * cluster;
        if (pos >= runEnd)
            continue;
        // A gap before this run stops the loop with pos short of end, which the check after it
        // reports.
        if (pos < runStart)
            break;
        if (!run.lcn)
            throw device::NTFSError::unsupported("Schreiben in eine Lücke");
        // A damaged run must never reach past the volume, into whatever follows it.
        if (run.length > clusters || *run.lcn > clusters - run.length)
            throw device::NTFSError::corrupt("Run-Liste zeigt hinter das Laufwerksende");
        const std::uint64_t stop = std::min(end, runEnd);
        const std::uint64_t position = *run.lcn * cluster + (pos - runStart);
        const std::span<const std::uint8_t> piece = data.subspan(pos - offset, stop - pos);
        // Cached bytes the write covers are out of the cache while it runs:
        // should it fail, the device may hold anything there.
        std::vector<MetadataCache::Piece> cached = m_metadataCache.take(position, piece.size());
        // Drops checked blocks sharing at least one byte with the piece. The ranges are half-open:
        // a block at 8192 to 12288 survives a write starting at 12288.
        std::erase_if(m_checkedBlocks, [&](const auto& kept) {
            return kept.first < position + piece.size() && position < kept.first + kept.second.bytes.size();
        });
        // Counted before the device is touched, so a failed write also retires what lastFound()
        // remembers.
        ++m_writeCount;
        m_device.write(piece, position);
        m_metadataCache.putBack(std::move(cached), position, piece);
        pos = stop;
        if (pos >= end)
            break;
    }
    if (pos < end)
        throw device::NTFSError::corrupt("Schreiben hinter das Ende des belegten Bereichs");
}

// Returns the record with its fixups applied, while the cache holds the bytes as they are on disk;
// each copy taken from it therefore passes through applyFixups() below. The mirror is tried only
// when the fixups fail, and a device error while reading goes straight to the caller.
device::Bytes RecordStore::readRecordBytes(std::uint64_t number)
{
    // Past the end of the $MFT there is no record, only what zeros would give.
    if (number >= recordCount())
        throw device::NTFSError::corrupt("Kennung FILE fehlt");
    const std::size_t size = std::size_t(m_recordBytes);
    const std::uint64_t offset = number * size;
    std::optional<std::uint64_t> position = devicePosition(m_mftRuns, offset, size);
    std::optional<device::Bytes> bytes;
    if (position)
        bytes = m_metadataCache.copy(*position, size);
    // A miss right after a miss: records read in order (a listing, a stat of
    // each file) take the next ones along.
    if (!bytes && position && number == m_recordAfterMiss)
        bytes = readRecordsAhead(number, *position);
    if (!bytes) {
        bytes.emplace(size);
        readRunsInto(m_mftRuns, offset, *bytes);
        if (position)
            m_metadataCache.store(*position, *bytes);
        m_recordAfterMiss = number + 1;
    }
    try {
        applyFixups(*bytes, "FILE");
    } catch (const device::NTFSError&) {
        std::optional<device::Bytes> copy = mirrorCopy(number);
        // Rethrows the error of the record itself, since mirrorCopy() reports its own failures as
        // nullopt.
        if (!copy)
            throw;
        return *std::move(copy);
    }
    return *std::move(bytes);
}

// The mirror covers just the first records of the $MFT, laid out one after another from
// m_mirrorLCN, so no run list is needed.
std::optional<device::Bytes> RecordStore::mirrorCopy(std::uint64_t number)
{
    if (number >= MFTMirror::minimumRecords || m_mirrorLCN == 0 || m_mirrorLCN >= m_clusterCount)
        return std::nullopt;
    try {
        device::Bytes copy = m_device.read(m_mirrorLCN * m_clusterBytes + number * m_recordBytes,
                                    m_recordBytes);
        applyFixups(copy, "FILE");
        return copy;
    } catch (const device::NTFSError&) {
        return std::nullopt;
    }
}

// Returns the first record without fixups, for the caller to apply, and leaves the whole batch in
// the cache. On nullopt m_recordAfterMiss is unchanged and the caller reads the one record.
std::optional<device::Bytes> RecordStore::readRecordsAhead(std::uint64_t number, std::uint64_t position)
{
    const std::size_t size = std::size_t(m_recordBytes);
    std::uint64_t count = std::min(recordsAhead, recordCount() - number);
    // No further than the run goes, so that one device read fetches them.
    while (count > 1 && !devicePosition(m_mftRuns, number * size, count * size))
        count /= 2;
    if (count < 2)
        return std::nullopt;
    device::Bytes batch(count * size);
    try {
        m_device.readInto(position, batch);
    } catch (const device::NTFSError&) {
        // Perhaps only a later record is unreadable: this one is read alone.
        return std::nullopt;
    }
    const std::span<const std::uint8_t> read(batch);
    for (std::uint64_t i = 0; i < count; ++i)
        m_metadataCache.store(position + i * size, read.subspan(i * size, size));
    m_recordAfterMiss = number + count;
    return device::Bytes(batch.begin(), batch.begin() + std::ptrdiff_t(size));
}

// Without a count it reads to the end of the data. A range past the end is shortened: 4096 bytes
// at 9000 of a 10000-byte stream give 1000.
device::Bytes RecordStore::read(const AttrStream& stream, std::uint64_t offset, std::optional<std::int64_t> count)
{
    if (offset >= stream.dataSize || (count && *count <= 0))
        return {};
    std::uint64_t n = stream.dataSize - offset;
    if (count)
        n = std::min(n, std::uint64_t(*count));
    if (stream.residentValue)
        return device::ByteView(*stream.residentValue).bytes(std::size_t(offset), std::size_t(n));
    // Repeated inside readInto(), but needed here before the buffer is allocated, as n derives
    // from a size on disk.
    checkReadable(stream, offset, n);
    device::Bytes result(n);
    readInto(stream, offset, result);
    return result;
}

device::Bytes RecordStore::readMetadata(const AttrStream& stream, std::uint64_t offset, std::size_t count)
{
    // The cached path returns raw device bytes, so it serves only ranges wholly inside both the
    // initialized and the data size. The min() stops the subtraction from wrapping: with offset
    // 5000 and data size 4000 it leaves 0, and read() then returns nothing.
    if (stream.residentValue || (stream.flags & attributeCompressed) || offset >= stream.initializedSize
        || count > stream.initializedSize - offset
        || count > stream.dataSize - std::min(offset, stream.dataSize))
        return read(stream, offset, std::int64_t(count));
    checkReadable(stream, offset, count);
    return readMetadataBytes(stream.runs, offset, count);
}

void RecordStore::checkReadable(const AttrStream& stream, std::uint64_t offset, std::uint64_t count) const
{
    if (stream.flags & attributeEncrypted)
        throw device::NTFSError::unsupported("verschlüsselte Datei (EFS)");
    // A compressed flag with compression unit 0 passes, because readInto() then reads the runs as
    // plain data.
    if ((stream.flags & attributeCompressed) && stream.compressionUnit != 0
        && !compressedLayoutReadable(m_clusterBytes, stream.compressionUnit))
        throw device::NTFSError::unsupported("von Windows komprimierte Datei");
    // The sizes come from disk: never allocate for bytes the runs cannot hold.
    std::uint64_t mapped = mappedBytes(stream.runs, m_clusterBytes);
    if (offset > mapped || count > mapped - offset)
        throw device::NTFSError::corrupt("Datengröße " + std::to_string(stream.dataSize) + " größer als die Zuordnung");
}

// Returns how many bytes were filled; anything in out beyond that is left alone.
std::size_t RecordStore::readInto(const AttrStream& stream, std::uint64_t offset, std::span<std::uint8_t> out)
{
    if (offset >= stream.dataSize || out.empty())
        return 0;
    std::uint64_t n = std::min<std::uint64_t>(stream.dataSize - offset, out.size());
    if (stream.residentValue) {
        device::ByteView(*stream.residentValue).need(std::size_t(offset), std::size_t(n));
        std::copy_n(stream.residentValue->begin() + std::ptrdiff_t(offset), n, out.begin());
        return std::size_t(n);
    }
    checkReadable(stream, offset, n);
    // Data past the initialized size reads as zeros, whatever the clusters hold. With data size
    // 10000, initialized size 6000 and 8192 bytes asked at 4096, n is 5904, real is 1904 and the
    // last 4000 are zeroed.
    std::uint64_t real = offset >= stream.initializedSize ? 0 : std::min(stream.initializedSize - offset, n);
    if ((stream.flags & attributeCompressed) && stream.compressionUnit != 0) {
        const StoredReader readStored = [&](std::uint64_t at, std::span<std::uint8_t> bytes) {
            readRunsInto(stream.runs, at, bytes);
        };
        // The decompressor needs stored bytes from other offsets than the caller's, so it gets a
        // callback that reads the stream's runs.
        readCompressedInto(readStored, stream.runs, m_clusterBytes, stream.compressionUnit, offset,
                           out.subspan(0, std::size_t(real)));
    } else {
        readRunsInto(stream.runs, offset, out.subspan(0, std::size_t(real)));
    }
    std::fill(out.begin() + std::ptrdiff_t(real), out.begin() + std::ptrdiff_t(n), 0);
    return std::size_t(n);
}

} // namespace brelvaro::ntfs
