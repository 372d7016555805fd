/*
 * Opens a volume in stages, each relying on the one before: the boot sector gives the geometry,
 * the geometry lets record 0 be read straight from the device, and record 0 gives the runs through
 * which the record store reaches the rest of the $MFT. If record 0 has an attribute list, the runs
 * found so far serve to read the records holding further pieces, and the full run list then
 * replaces them. The encoding helpers at the end supply this volume's sizes to free functions.
 */
#include "extension/ntfs/NTFSVolume.h"

#include <algorithm>

#include "extension/device/NTFSError.h"
#include "extension/ntfs/BootSector.h"
#include "extension/ntfs/Fixups.h"
#include "extension/ntfs/RecordEncoding.h"

namespace brelvaro::ntfs {

NTFSVolume::NTFSVolume(std::shared_ptr<device::BlockDevice> device, const device::Clock& clock)
    : m_device(std::move(device)), m_clock(clock)
{
    const BootSector boot = BootSector::decode(m_device->read(0, BootSector::bytes));
    m_bytesPerSector = boot.bytesPerSector;
    m_clusterSize = boot.clusterBytes;

    m_totalSectors = boot.totalSectors;
    m_mftLCN = boot.mftLCN;
    // Must precede the first use of totalBytes() or totalClusters(), whose multiplication could
    // otherwise wrap and make a huge claim look small.
    if (m_totalSectors > UINT64_MAX / std::uint64_t(m_bytesPerSector))
        throw device::NTFSError::corrupt("Laufwerksgröße");
    if (m_mftLCN >= totalClusters())
        throw device::NTFSError::corrupt("$MFT hinter dem Laufwerksende");
    if (totalClusters() > maxClusters)
        throw device::NTFSError::unsupported("Laufwerk mit mehr als " + std::to_string(maxClusters) + " Clustern");
    m_records.setGeometry(m_clusterSize, totalClusters());
    // Bitmap lengths and every cluster bound follow from the claimed size:
    // a volume larger than its device fails here, not while reading for it.
    m_device->read(totalBytes() - 1, 1);

    m_mftRecordSize = boot.mftRecordBytes;
    m_records.setRecordGeometry(m_mftRecordSize, boot.mirrorLCN);
    m_recordAllocator.setRecordLimit(totalBytes() / std::uint64_t(m_mftRecordSize));
    m_indexRecordSize = boot.indexBlockBytes;
    m_serialNumber = boot.serialNumber;

    // The record store has no $MFT runs yet, so the position is computed from the boot sector:
    // cluster 4 with 4096-byte clusters is byte 16384.
    device::Bytes first = m_device->read(m_mftLCN * std::uint64_t(m_clusterSize), m_mftRecordSize);
    try {
        applyFixups(first, "FILE");
    } catch (const device::NTFSError& torn) {
        // A write of record 0 cut short: the copy in $MFTMirr, written right
        // after each write of it, is the record as it was before.
        if (boot.mirrorLCN >= totalClusters())
            throw torn;
        device::Bytes copy = m_device->read(boot.mirrorLCN * std::uint64_t(m_clusterSize), m_mftRecordSize);
        try {
            applyFixups(copy, "FILE");
        } catch (const device::NTFSError&) {
            // When neither version reads whole, the error reported is the one from the primary
            // record.
            throw torn;
        }
        first = std::move(copy);
    }
    MFTRecord record = parseRecord(first, 0);

    // Only the unnamed $DATA attribute describes the content of the $MFT.
    auto data = std::find_if(record.attributes.begin(), record.attributes.end(),
                             [](const Attribute& a) { return a.type == AttrType::data && a.name.empty(); });
    if (data == record.attributes.end())
        throw device::NTFSError::corrupt("$MFT ohne Daten");
    // Set before the attribute list is followed, because allAttributes() may have to read
    // extension records through these runs.
    m_records.setMFT(data->runs, data->dataSize);

    bool hasList = std::any_of(record.attributes.begin(), record.attributes.end(),
                               [](const Attribute& a) { return a.type == AttrType::attributeList; });
    if (hasList) {
        std::vector<Attribute> all = allAttributes(record);
        std::vector<const Attribute*> extents;
        for (const Attribute& a : all)
            if (a.type == AttrType::data && a.name.empty())
                extents.push_back(&a);
        // The runs are joined end to end without their VCNs, so the extents must be in VCN order:
        // one starting at 0 goes before one starting at 64, wherever the list yields them.
        std::stable_sort(extents.begin(), extents.end(),
                         [](const Attribute* a, const Attribute* b) { return a->startVCN < b->startVCN; });
        RunList runs;
        for (const Attribute* extent : extents)
            runs.insert(runs.end(), extent->runs.begin(), extent->runs.end());
        // Only the runs are replaced; the size stays the one taken from the extent in record 0.
        m_records.setMFT(std::move(runs), m_records.mftSize());
    }
}

device::Bytes NTFSVolume::newRecordBuffer(std::uint64_t number, std::uint16_t sequence, std::uint16_t flags) const
{
    // The qualifier is needed, as the member of the same name hides the free function.
    return ntfs::newRecordBuffer(std::size_t(m_mftRecordSize), number, sequence, flags);
}

device::Bytes NTFSVolume::encodeNonResidentAttribute(std::uint32_t type, std::string_view name, const RunList& runs,
                                             std::uint64_t allocatedSize, std::uint64_t dataSize,
                                             std::uint64_t initializedSize, std::uint16_t flags) const
{
    return ntfs::encodeNonResidentAttribute(std::uint64_t(m_clusterSize), type, name, runs, allocatedSize, dataSize,
                                        initializedSize, flags);
}

} // namespace brelvaro::ntfs
