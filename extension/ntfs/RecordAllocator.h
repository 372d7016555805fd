#pragma once
// Hands out and takes back MFT records through the $MFT bitmap. Keeps the
// lowest record that may be free (freeing a record lowers it, handing one
// out raises it) and searches from there, a piece of the bitmap at a time
// through the store's metadata cache; grows the $MFT and its bitmap when the
// records run out. Refers to the volume's record store and free space;
// owned by the volume.
#include <cstdint>

#include "extension/device/Bytes.h"
#include "extension/ntfs/AttrStream.h"

namespace brelvaro::ntfs {

struct Attribute;
class ClusterAllocator;
class RecordStore;

class RecordAllocator {
public:
    RecordAllocator(RecordStore& records, ClusterAllocator& clusters) : m_records(records), m_clusters(clusters) {}
    RecordAllocator(const RecordAllocator&) = delete;
    RecordAllocator& operator=(const RecordAllocator&) = delete;

    // A record slot handed out by allocate(), marked in use in the $MFT bitmap.
    struct Slot {
        std::uint64_t number = 0;
        std::uint16_t sequence = 1;
    };

    // Before the first allocation: how many records the volume's bytes could hold.
    void setRecordLimit(std::uint64_t records) { m_recordLimit = records; }

    // The caller writes the record itself.
    Slot allocate();
    void mark(std::uint64_t number, bool inUse);

private:
    struct Growth;
    // The $MFT bitmap's bytes for the records the $MFT and the volume can hold.
    device::Bytes usefulBitmap(const Attribute& bitmap);
    // How many of those bytes there are, without reading them.
    std::uint64_t usefulBitmapSize(const AttrStream& bits) const;
    // The lowest clear bit at or after from among the useful bytes, or the
    // first record past them; reads the bitmap a piece at a time.
    std::uint64_t lowestFreeRecord(const Attribute& bitmap, std::uint64_t from);
    device::Bytes bitmapPiece(const AttrStream& bits, std::uint64_t first);
    std::uint8_t bitmapByte(const AttrStream& bits, std::uint64_t byte);
    void growMFT(device::Bytes& record0, std::uint64_t record, Growth& growth);
    void growBitmap(device::Bytes& record0, device::Bytes& bitmap, std::uint64_t record, Growth& growth);

    RecordStore& m_records;
    ClusterAllocator& m_clusters;
    std::uint64_t m_recordLimit = 0;
    // Every record from the first a create may take up to this one is in use.
    std::uint64_t m_recordsInUseBelow = 0;
};

} // namespace brelvaro::ntfs
