// The index bitmap of a directory: one bit per index block in use, held in
// the record while it fits there, in clusters of its own once it does not.
#include <algorithm>

#include "extension/device/ByteView.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/ClusterAllocator.h"
#include "extension/ntfs/DirIndex.h"
#include "extension/ntfs/IndexRoot.h"
#include "extension/ntfs/MFTRecord.h"
#include "extension/ntfs/RecordEncoding.h"
#include "extension/ntfs/RunList.h"

namespace brelvaro::ntfs {

namespace {
constexpr std::string_view indexName = IndexRoot::directoryIndexName;
// A bitmap for a million blocks and more; anything beyond is no directory's.
constexpr std::uint64_t largestBitmapBytes = 16u << 20;

// Returns a pointer into listed, so the caller's list has to outlive it; null when no bitmap has
// the index name.
const RawAttr* findBitmap(const RawAttributes& listed)
{
    for (const RawAttr& attribute : listed.attributes)
        if (attribute.type == AttrType::bitmap && attribute.name == indexName)
            return &attribute;
    return nullptr;
}
} // namespace

// Gives the bits by value: from m_spilled once that is set, otherwise from the record. A resident
// value is cut out of the attribute's own bytes. A non-resident one is read from its clusters and
// kept in m_spilled, so later calls see what storeIndexBits stages there.
device::Bytes DirIndex::indexBits()
{
    if (m_spilled)
        return m_spilled->bits;
    RawAttributes listed = rawAttributes(m_raw);
    const RawAttr* bitmap = findBitmap(listed);
    if (!bitmap)
        throw device::NTFSError::corrupt("Ordner ohne Belegungskarte des Index");
    if (!bitmap->nonResident) {
        device::ByteView bytes = device::ByteView(m_raw).slice(std::size_t(bitmap->offset), std::size_t(bitmap->length));
        return bytes.slice(bytes.u16(AttrField::valueOffset), bytes.u32(AttrField::valueLength)).bytes(0, bytes.u32(AttrField::valueLength));
    }
    MFTRecord parsed = parseRecord(m_raw, m_number);
    auto attribute = std::find_if(parsed.attributes.begin(), parsed.attributes.end(), [](const Attribute& a) {
        return a.type == AttrType::bitmap && a.name == indexName;
    });
    std::optional<AttrStream> stream = streamOf(parsed.attributes, AttrType::bitmap, indexName);
    // Sizes are checked before the read: a damaged length cannot ask for more than the limit, and
    // the data has to lie within its allocated clusters.
    if (attribute == parsed.attributes.end() || !stream || stream->dataSize > largestBitmapBytes
        || attribute->allocatedSize < stream->dataSize)
        throw device::NTFSError::corrupt("Belegungskarte des Index");
    m_spilled = SpilledBitmap{m_records.read(*stream, 0), stream->runs, attribute->allocatedSize, false};
    // A read that comes back short is filled up with clear bits.
    m_spilled->bits.resize(std::size_t(stream->dataSize), 0);
    return m_spilled->bits;
}

void DirIndex::storeIndexBits(const device::Bytes& bits)
{
    RawAttributes listed = rawAttributes(m_raw);
    const RawAttr* bitmap = findBitmap(listed);
    if (!bitmap)
        throw device::NTFSError::corrupt("Ordner ohne Belegungskarte des Index");
    // Loads the runs and the allocated size that the branch below extends. It leaves m_raw alone,
    // so the offsets in listed still hold.
    if (!m_spilled && bitmap->nonResident)
        indexBits();
    device::Bytes attribute;
    if (m_spilled) {
        const std::uint64_t cluster = m_records.clusterBytes();
        if (bits.size() > m_spilled->allocated) {
            // Rounds the shortfall up to whole clusters: 5000 bytes over 4096 allocated, with
            // clusters of 4096, give (904 + 4095) / 4096 = 1 more and 8192 allocated.
            std::uint64_t count = (bits.size() - m_spilled->allocated + cluster - 1) / cluster;
            const RunList& runs = m_spilled->runs;
            // The cluster right after the last run is passed as the start, so that the new piece
            // can extend that run; a last run without an lcn offers no such place.
            std::vector<ClusterPiece> pieces = !runs.empty() && runs.back().lcn
                ? m_clusters.allocate(count, *runs.back().lcn + runs.back().length, false)
                : m_clusters.allocate(count, 0, true);
            m_newPieces.insert(m_newPieces.end(), pieces.begin(), pieces.end());
            mergePiecesIntoRuns(m_spilled->runs, pieces);
            m_spilled->allocated += count * cluster;
        }
        m_spilled->bits = bits;
        m_spilled->changed = true;
        attribute = encodeNonResidentAttribute(m_records.clusterBytes(), AttrType::bitmap, indexName, m_spilled->runs,
                                                        m_spilled->allocated, bits.size(), bits.size(), 0);
    } else {
        attribute = encodeResidentAttribute(AttrType::bitmap, indexName, bits, 0, false);
    }
    replaceAttribute(m_raw, std::size_t(bitmap->offset), std::size_t(bitmap->length), attribute);
    m_rawChanged = true;
}

void DirIndex::storeAllocationAndBits(const device::Bytes& allocation, const device::Bytes& bits)
{
    // Lists the attributes anew on each call, as an earlier replacement may have moved them.
    auto replaceAllocation = [&] {
        RawAttributes listed = rawAttributes(m_raw);
        auto found = std::find_if(listed.attributes.begin(), listed.attributes.end(), [](const RawAttr& a) {
            return a.type == AttrType::indexAllocation && a.name == indexName;
        });
        if (found == listed.attributes.end())
            throw device::NTFSError::corrupt("Indexblöcke fehlen");
        replaceAttribute(m_raw, std::size_t(found->offset), std::size_t(found->length), allocation);
    };
    const device::Bytes before = m_raw;
    try {
        replaceAllocation();
        storeIndexBits(bits);
    } catch (const device::NTFSError& error) {
        // A record without room for both gives the bitmap clusters of its own.
        if (error.kind() != device::NTFSError::Kind::unsupported || m_spilled)
            throw;
        // Back to the record as it was, since the first attempt may already have replaced the
        // allocation. The bitmap moves out before the allocation goes in again, because that is
        // what makes the room.
        m_raw = before;
        spillIndexBits(bits);
        replaceAllocation();
    }
    m_rawChanged = true;
}

// Turns a resident bitmap into one with clusters, sized for twice its present bytes: 3000 bytes
// with clusters of 4096 give (6000 + 4095) / 4096 = 2 clusters, and an empty bitmap still gets
// one. The bits wait in m_spilled, marked changed; the record receives just the attribute that
// describes them.
void DirIndex::spillIndexBits(const device::Bytes& bits)
{
    const std::uint64_t cluster = m_records.clusterBytes();
    // Room to grow, so that the bitmap keeps to a run or two.
    std::uint64_t count = std::max<std::uint64_t>(1, (2 * bits.size() + cluster - 1) / cluster);
    std::vector<ClusterPiece> pieces = m_clusters.allocate(count, 0, true);
    m_newPieces.insert(m_newPieces.end(), pieces.begin(), pieces.end());
    RunList runs;
    mergePiecesIntoRuns(runs, pieces);
    m_spilled = SpilledBitmap{bits, runs, count * cluster, true};
    RawAttributes listed = rawAttributes(m_raw);
    const RawAttr* bitmap = findBitmap(listed);
    if (!bitmap)
        throw device::NTFSError::corrupt("Ordner ohne Belegungskarte des Index");
    replaceAttribute(m_raw, std::size_t(bitmap->offset), std::size_t(bitmap->length),
                     encodeNonResidentAttribute(m_records.clusterBytes(), AttrType::bitmap, indexName, runs, count * cluster, bits.size(),
                                                         bits.size(), 0));
    m_rawChanged = true;
}

// Needs m_spilled to be set. With keepFreed the written copy also has the bit of each block in
// m_freedBlocks set, while m_spilled->bits stays as it is. Block 13, for example, is byte 1, mask
// 1 << 5.
void DirIndex::writeSpilledBits(bool keepFreed)
{
    device::Bytes out = m_spilled->bits;
    if (keepFreed)
        for (std::uint64_t block : m_freedBlocks)
            if (block / 8 < out.size())
                out[std::size_t(block / 8)] |= std::uint8_t(1u << (block % 8));
    // Written up to the allocated size, so the clusters hold zeros after the last byte of bits.
    out.resize(std::size_t(m_spilled->allocated), 0);
    m_records.writeRuns(m_spilled->runs, 0, out);
}

} // namespace brelvaro::ntfs
