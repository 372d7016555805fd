/*
 * Works out the sizes and positions of the parts of a new NTFS volume without touching a device.
 * compute fills the fields and throws when the parts do not fit; the other methods derive the
 * first cluster bitmap, the cluster totals and the boot sector from those fields, so they need a
 * layout that compute returned. A region added to the layout has to appear in the bitmap and in
 * both totals alike.
 */
#include "extension/format/NTFSLayout.h"

#include <algorithm>
#include <string>

#include "extension/device/NTFSError.h"

namespace brelvaro::format {

namespace {
constexpr std::uint64_t smallClusterBytes = 4096;
constexpr std::uint64_t minClusterBytes = 512;
constexpr std::uint64_t maxClusterBytes = 2097152;       // 2 MiB
constexpr std::uint64_t maxClusterCount = 4294967295;    // cluster numbers stay 32-bit
constexpr std::uint64_t smallClusterLimit = 1ull << 44;  // 16 TiB of 4 KiB clusters
constexpr std::uint64_t bootAreaBytes = 8192;
constexpr std::uint64_t initialMFTBytes = 65536;         // 64 records of 1 KiB
constexpr std::uint64_t smallLogVolume = 419430400;      // 400 MiB
constexpr std::uint64_t smallLogBytes = 2097152;
constexpr std::uint64_t maxLogBytes = 67108864;          // 64 MiB
constexpr std::uint64_t logShareDivisor = 200;

std::uint64_t divideUp(std::uint64_t value, std::uint64_t unit) { return (value + unit - 1) / unit; }

// Sets count bits from first on, lowest bit of each byte first; the bitmap must already be long
// enough. For first 5 and count 14, bits 5 to 7 are set singly, byte 1 is filled whole, and bits
// 16 to 18 are set singly.
void setBits(device::Bytes& bitmap, std::uint64_t first, std::uint64_t count)
{
    std::uint64_t bit = first;
    const std::uint64_t end = first + count;
    for (; bit < end && bit % 8 != 0; ++bit)
        bitmap[bit / 8] |= std::uint8_t(1u << (bit % 8));
    // Whole bytes at once: the bits past the last cluster can be millions.
    if (end - bit >= 8) {
        std::fill(bitmap.begin() + std::ptrdiff_t(bit / 8), bitmap.begin() + std::ptrdiff_t(end / 8), 0xFF);
        bit = end / 8 * 8;
    }
    for (; bit < end; ++bit)
        bitmap[bit / 8] |= std::uint8_t(1u << (bit % 8));
}
} // namespace

NTFSLayout NTFSLayout::compute(std::uint64_t totalBytes, std::uint64_t sectorBytes, std::uint64_t chosenClusterBytes)
{
    NTFSLayout l;
    l.sectorBytes = sectorBytes;
    // The last sector is left out of the volume because the backup boot sector goes there. The
    // size must cover at least one sector, or the subtraction wraps.
    l.totalSectors = totalBytes / sectorBytes - 1;
    const std::uint64_t usableBytes = l.totalSectors * sectorBytes;

    l.clusterBytes = smallClusterBytes;
    if (usableBytes >= smallClusterLimit) {
        l.clusterBytes = 8192;
        // Doubles until the cluster numbers fit 32 bits: 40 TiB gives too many clusters at 8 KiB
        // and settles at 16 KiB. A volume too large even for 2 MiB leaves the loop at 4 MiB, which
        // the next check catches.
        while (usableBytes / l.clusterBytes > maxClusterCount && l.clusterBytes <= maxClusterBytes)
            l.clusterBytes *= 2;
        if (l.clusterBytes > maxClusterBytes)
            throw device::NTFSError::unsupported("Laufwerk zu groß");
    }
    // Zero keeps the automatic size. It also never reaches the power-of-two test, which it would
    // pass.
    if (chosenClusterBytes) {
        const std::uint64_t chosen = chosenClusterBytes;
        const std::string shown = "Clustergröße " + std::to_string(chosen) + " Bytes";
        if ((chosen & (chosen - 1)) != 0)
            throw device::NTFSError::invalidArgument(shown + " ist keine Zweierpotenz");
        if (chosen < minClusterBytes || chosen < sectorBytes)
            throw device::NTFSError::invalidArgument(shown + " ist kleiner als " + std::to_string(std::max(minClusterBytes, sectorBytes)));
        if (chosen > maxClusterBytes)
            throw device::NTFSError::invalidArgument(shown + " ist größer als " + std::to_string(maxClusterBytes));
        if (usableBytes / chosen > maxClusterCount)
            throw device::NTFSError::invalidArgument(shown + " ergibt mehr als " + std::to_string(maxClusterCount) + " Cluster");
        l.clusterBytes = chosen;
    }
    const std::uint64_t c = l.clusterBytes;
    l.clusterCount = usableBytes / c;
    l.bootClusters = divideUp(bootAreaBytes, c);
    l.mftClusters = divideUp(initialMFTBytes, c);
    l.mirrorLCN = l.clusterCount / 2;

    std::uint64_t logBytes = smallLogBytes;
    // One 200th of 400 MiB is exactly 2 MiB, so the log size does not jump at the limit. The cap
    // takes over from 12.5 GiB.
    if (totalBytes >= smallLogVolume)
        logBytes = std::min(totalBytes / logShareDivisor, maxLogBytes);
    l.logClusters = logBytes / c;
    // Rounded up to whole bytes, then to a multiple of 8: 100001 clusters need 12501 bytes and get
    // 12504.
    l.bitmapBytes = divideUp(divideUp(l.clusterCount, 8), 8) * 8;
    l.bitmapClusters = divideUp(l.bitmapBytes, c);
    l.upcaseClusters = divideUp(upcaseBytes, c);

    // The first test keeps the run that starts at the mirror inside the volume, the second keeps
    // the $MFT in front of the mirror. Equality fails too, so at least one cluster stays free
    // behind each.
    if (l.upcaseLCN() + l.upcaseClusters >= l.clusterCount || l.mftLCN() + l.mftClusters >= l.mirrorLCN)
        throw device::NTFSError::invalidArgument("Laufwerk zu klein");
    return l;
}

std::uint64_t NTFSLayout::allocationStart() const
{
    // Starts an eighth of the volume past the start of the $MFT, which leaves the clusters right
    // behind it free at first, but not beyond the mirror.
    return std::min(mftLCN() + clusterCount / 8, mirrorLCN);
}

device::Bytes NTFSLayout::initialClusterBitmap() const
{
    device::Bytes bitmap(bitmapClusters * clusterBytes, 0);
    setBits(bitmap, 0, bootClusters);
    setBits(bitmap, mftBitmapLCN(), 1);
    setBits(bitmap, mftLCN(), mftClusters);
    // $MFTMirr, $LogFile, $AttrDef, $Bitmap and $UpCase lie back to back.
    setBits(bitmap, mirrorLCN, upcaseLCN() + upcaseClusters - mirrorLCN);
    // Bits without a cluster count as used, so they are not handed out: with 100001 clusters,
    // 12504 bytes hold 100032 bits and the last 31 are set.
    setBits(bitmap, clusterCount, 8 * bitmapBytes - clusterCount);
    return bitmap;
}

std::uint64_t NTFSLayout::usedClusters() const
{
    // Must match the bits set in initialClusterBitmap, except those past the last cluster; the
    // formatter derives the free count from it.
    return bootClusters + 1 + mftClusters + (upcaseLCN() + upcaseClusters - mirrorLCN);
}

ntfs::BootSector NTFSLayout::bootSector(std::uint32_t hiddenSectors, std::uint64_t serialNumber) const
{
    ntfs::BootSector boot;
    boot.bytesPerSector = std::uint16_t(sectorBytes);
    boot.clusterBytes = std::int64_t(clusterBytes);
    boot.hiddenSectors = hiddenSectors;
    boot.totalSectors = totalSectors;
    boot.mftLCN = mftLCN();
    boot.mirrorLCN = mirrorLCN;
    boot.mftRecordBytes = std::int64_t(mftRecordBytes);
    boot.indexBlockBytes = std::int64_t(indexBlockBytes);
    boot.serialNumber = serialNumber;
    return boot;
}

std::uint64_t NTFSLayout::writtenBytes() const
{
    const std::uint64_t clusters = bootClusters + 1 + mftClusters + mirrorClusters() + logClusters + attrDefClusters() +
                                   bitmapClusters + upcaseClusters;
    // The extra sector is the backup boot sector, which belongs to no cluster.
    return clusters * clusterBytes + sectorBytes;
}

} // namespace brelvaro::format
