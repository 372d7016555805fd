#include "ntfs/NTFSVolume.h"

#include <algorithm>
#include <cstring>

#include "device/ByteView.h"
#include "device/NTFSError.h"
#include "ntfs/Fixups.h"
#include "ntfs/RecordEncoding.h"

namespace {
namespace BootField {
constexpr std::size_t oemID = 3;
constexpr std::size_t bytesPerSector = 11;
constexpr std::size_t sectorsPerCluster = 13;
constexpr std::size_t totalSectors = 40;
constexpr std::size_t mftLCN = 48;
constexpr std::size_t mftMirrorLCN = 56;
constexpr std::size_t clustersPerMFTRecord = 64;
constexpr std::size_t clustersPerIndexRecord = 68;
constexpr std::size_t serialNumber = 72;
} // namespace BootField

constexpr std::int64_t minimumRecordSize = 512;
constexpr std::int64_t maximumRecordSize = 1048576;

std::int64_t sectorsPerCluster(std::uint8_t code)
{
    if (code >= 1 && code <= 0x80)
        return code;
    if (code >= 0xC2)
        return std::int64_t(1) << (256 - code);
    return 0;
}

std::int64_t recordSize(std::int8_t code, std::int64_t clusterSize)
{
    std::int64_t size;
    if (code >= 1)
        size = code * clusterSize;
    else
        size = -code > 63 ? 0 : std::int64_t(1) << -code;
    if (size < minimumRecordSize || size > maximumRecordSize)
        throw NTFSError::corrupt("Eintragsgröße " + std::to_string(size));
    return size;
}
} // namespace

NTFSVolume::NTFSVolume(std::shared_ptr<BlockDevice> device, const Clock& clock)
    : m_device(std::move(device)), m_clock(clock)
{
    Bytes boot = m_device->read(0, 512);
    ByteView view(boot);
    if (std::memcmp(boot.data() + BootField::oemID, "NTFS    ", 8) != 0)
        throw NTFSError::notNTFS();

    m_bytesPerSector = view.u16(BootField::bytesPerSector);
    if (m_bytesPerSector != 512 && m_bytesPerSector != 1024 && m_bytesPerSector != 2048 && m_bytesPerSector != 4096)
        throw NTFSError::corrupt("Sektorgröße " + std::to_string(m_bytesPerSector));
    std::int64_t sectors = sectorsPerCluster(view.u8(BootField::sectorsPerCluster));
    if (sectors < 1)
        throw NTFSError::corrupt("Clustergröße 0");
    if (sectors > maxClusterSize / m_bytesPerSector)
        throw NTFSError::corrupt("Clustergröße über 2 MiB");
    m_clusterSize = sectors * m_bytesPerSector;

    m_totalSectors = view.u64(BootField::totalSectors);
    m_mftLCN = view.u64(BootField::mftLCN);
    m_mirrorLCN = view.u64(BootField::mftMirrorLCN);
    if (m_totalSectors > UINT64_MAX / std::uint64_t(m_bytesPerSector))
        throw NTFSError::corrupt("Laufwerksgröße");
    if (m_mftLCN >= totalClusters())
        throw NTFSError::corrupt("$MFT hinter dem Laufwerksende");
    if (totalClusters() > maxClusters)
        throw NTFSError::unsupported("Laufwerk mit mehr als " + std::to_string(maxClusters) + " Clustern");
    // Bitmap lengths and every cluster bound follow from the claimed size:
    // a volume larger than its device fails here, not while reading for it.
    m_device->read(totalBytes() - 1, 1);

    m_mftRecordSize = recordSize(std::int8_t(view.u8(BootField::clustersPerMFTRecord)), m_clusterSize);
    m_indexRecordSize = recordSize(std::int8_t(view.u8(BootField::clustersPerIndexRecord)), m_clusterSize);
    m_serialNumber = view.u64(BootField::serialNumber);

    Bytes first = m_device->read(m_mftLCN * std::uint64_t(m_clusterSize), m_mftRecordSize);
    try {
        applyFixups(first, "FILE");
    } catch (const NTFSError& torn) {
        // A write of record 0 cut short: the copy in $MFTMirr, written right
        // after each write of it, is the record as it was before.
        std::uint64_t mirrorLCN = view.u64(BootField::mftMirrorLCN);
        if (mirrorLCN >= totalClusters())
            throw torn;
        Bytes copy = m_device->read(mirrorLCN * std::uint64_t(m_clusterSize), m_mftRecordSize);
        try {
            applyFixups(copy, "FILE");
        } catch (const NTFSError&) {
            throw torn;
        }
        first = std::move(copy);
    }
    MFTRecord record = parseRecord(first, 0);

    auto data = std::find_if(record.attributes.begin(), record.attributes.end(),
                             [](const Attribute& a) { return a.type == AttrType::data && a.name.empty(); });
    if (data == record.attributes.end())
        throw NTFSError::corrupt("$MFT ohne Daten");
    m_mftRuns = data->runs;
    m_mftSize = data->dataSize;

    bool hasList = std::any_of(record.attributes.begin(), record.attributes.end(),
                               [](const Attribute& a) { return a.type == AttrType::attributeList; });
    if (hasList) {
        std::vector<Attribute> all = allAttributes(record);
        std::vector<const Attribute*> extents;
        for (const Attribute& a : all)
            if (a.type == AttrType::data && a.name.empty())
                extents.push_back(&a);
        std::stable_sort(extents.begin(), extents.end(),
                         [](const Attribute* a, const Attribute* b) { return a->startVCN < b->startVCN; });
        RunList runs;
        for (const Attribute* extent : extents)
            runs.insert(runs.end(), extent->runs.begin(), extent->runs.end());
        m_mftRuns = std::move(runs);
    }
}

Bytes NTFSVolume::newRecordBuffer(std::uint64_t number, std::uint16_t sequence, std::uint16_t flags) const
{
    return ::newRecordBuffer(std::size_t(m_mftRecordSize), number, sequence, flags);
}

Bytes NTFSVolume::encodeNonResidentAttribute(std::uint32_t type, std::string_view name, const RunList& runs,
                                             std::uint64_t allocatedSize, std::uint64_t dataSize,
                                             std::uint64_t initializedSize, std::uint16_t flags) const
{
    return ::encodeNonResidentAttribute(std::uint64_t(m_clusterSize), type, name, runs, allocatedSize, dataSize,
                                        initializedSize, flags);
}
