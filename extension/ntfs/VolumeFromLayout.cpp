// The engine object over a volume a formatter has just written: the
// formatter hands over its own layout, so that nothing is read back.
#include "extension/ntfs/NTFSVolume.h"

namespace brelvaro::ntfs {

NTFSVolume::NTFSVolume(FormattedLayout layout, const device::Clock& clock)
    : m_device(std::move(layout.device)), m_clock(clock), m_bytesPerSector(layout.bytesPerSector),
      m_clusterSize(layout.clusterSize), m_mftRecordSize(layout.mftRecordSize),
      m_indexRecordSize(layout.indexRecordSize), m_totalSectors(layout.totalSectors), m_mftLCN(layout.mftLCN),
      m_serialNumber(layout.serialNumber),
      m_upcase(std::move(layout.upcase))
{
    m_records.setWritable(true);
    m_records.setGeometry(m_clusterSize, totalClusters());
    // A volume that read no boot sector knows no copy in $MFTMirr.
    m_records.setRecordGeometry(m_mftRecordSize, 0);
    m_recordAllocator.setRecordLimit(totalBytes() / std::uint64_t(m_mftRecordSize));
    m_records.setMFT(std::move(layout.mftRuns), layout.mftSize);
    m_clusters.load(std::move(layout.clusterBits), std::move(layout.bitmapRuns), totalClusters(),
                    layout.freeClusterCount, layout.allocCursor);
}

} // namespace brelvaro::ntfs
