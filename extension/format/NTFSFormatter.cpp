#include "extension/format/NTFSFormatter.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "extension/device/BlockDevice.h"
#include "extension/device/NTFSError.h"
#include "extension/format/NTFSLayout.h"
#include "extension/format/NTFSSystemFiles.h"
#include "extension/format/NTFSSystemValues.h"
#include "extension/format/UpcaseTable.h"
#include "extension/ntfs/DirIndex.h"
#include "extension/ntfs/Fixups.h"
#include "extension/ntfs/NTFSTime.h"
#include "extension/ntfs/NTFSVolume.h"
#include "extension/ntfs/RecordEncoding.h"

namespace brelvaro::format {

namespace {
constexpr std::uint64_t minimumBytes = NTFSFormatter::minimumBytes;
constexpr std::uint64_t logPieceBytes = 1048576;
constexpr std::uint64_t ticksPerSecond = device::Ticks::period::den;

// Whole seconds: every time field of the new volume holds this one value.
std::uint64_t formatTime(const device::Clock& clock)
{
    const double seconds = std::floor(device::unixSeconds(clock.now()));
    if (!(seconds > -double(ntfs::secondsFrom1601To1970)))
        return 0;
    return (std::uint64_t(std::int64_t(seconds) + ntfs::secondsFrom1601To1970)) * ticksPerSecond;
}

device::Bytes clusters(const NTFSLayout& l, std::uint64_t count) { return device::Bytes(count * l.clusterBytes, 0); }

// Every slot of the initial $MFT as an empty record that is not in use.
device::Bytes emptyMFT(const NTFSLayout& l)
{
    device::Bytes mft;
    mft.reserve(l.mftBytes());
    for (std::uint64_t slot = 0; slot < l.mftRecords(); ++slot) {
        device::Bytes record = ntfs::newRecordBuffer(NTFSLayout::mftRecordBytes, slot, 1, 0);
        ntfs::protectFixups(record);
        mft.insert(mft.end(), record.begin(), record.end());
    }
    return mft;
}

void writeLogFile(device::BlockDevice& device, const NTFSLayout& l)
{
    // All 0xFF: no restart area, so Windows initialises the journal on first use.
    const std::uint64_t total = l.logClusters * l.clusterBytes;
    const device::Bytes piece(std::min(total, logPieceBytes), 0xFF);
    for (std::uint64_t done = 0; done < total; done += logPieceBytes) {
        const std::uint64_t count = std::min(logPieceBytes, total - done);
        device.write(std::span(piece).first(std::size_t(count)), l.logLCN() * l.clusterBytes + done);
    }
}

// The engine over the device just written, with the allocation state of the
// new volume, so that the records and the root index go out as the engine
// itself writes them.
ntfs::NTFSVolume engineFor(device::BlockDevice& device, const NTFSLayout& l, std::uint64_t serial, device::Bytes clusterBits)
{
    ntfs::NTFSVolume::FormattedLayout f;
    // The caller owns the device and outlives the engine object.
    f.device = std::shared_ptr<device::BlockDevice>(std::shared_ptr<device::BlockDevice>(), &device);
    f.bytesPerSector = std::int64_t(l.sectorBytes);
    f.clusterSize = std::int64_t(l.clusterBytes);
    f.mftRecordSize = std::int64_t(NTFSLayout::mftRecordBytes);
    f.indexRecordSize = std::int64_t(NTFSLayout::indexBlockBytes);
    f.totalSectors = l.totalSectors;
    f.mftLCN = l.mftLCN();
    f.serialNumber = serial;
    f.mftRuns = {ntfs::Run {0, l.mftLCN(), l.mftClusters}};
    f.mftSize = l.mftBytes();
    f.upcase = builtInUpcaseTable();
    f.freeClusterCount = l.clusterCount - l.usedClusters();
    f.clusterBits = std::move(clusterBits);
    f.bitmapRuns = {ntfs::Run {0, l.bitmapLCN(), l.bitmapClusters}};
    f.allocCursor = l.allocationStart();
    return ntfs::NTFSVolume(std::move(f));
}
} // namespace

void NTFSFormatter::format(device::BlockDevice& device, std::uint64_t totalBytes, std::ptrdiff_t sectorSize,
                           std::string_view label, std::uint32_t hiddenSectors, SerialSource& serials,
                           const device::Clock& clock, std::uint64_t clusterBytes)
{
    if (!device.isWritable())
        throw device::NTFSError::readOnly();
    if (sectorSize != 512 && sectorSize != 1024 && sectorSize != 2048 && sectorSize != 4096)
        throw device::NTFSError::unsupported("Sektorgröße " + std::to_string(sectorSize));
    if (totalBytes < minimumBytes)
        throw device::NTFSError::invalidArgument("Laufwerke unter 16 MB");
    const std::string cleanedLabel = cleanLabel(label);
    const NTFSLayout l = NTFSLayout::compute(totalBytes, std::uint64_t(sectorSize), clusterBytes);
    const std::uint64_t c = l.clusterBytes;

    device::Bytes attrDef = clusters(l, l.attrDefClusters());
    std::copy(attributeDefinitions().begin(), attributeDefinitions().end(), attrDef.begin());
    device::Bytes upcase = upcaseTableBytes();
    upcase.resize(l.upcaseClusters * c, 0);
    device::Bytes bitmap = l.initialClusterBitmap();
    const std::uint64_t serial = serials.nextSerial();

    device::Bytes boot = clusters(l, l.bootClusters);
    const device::Bytes bootSector = l.bootSector(hiddenSectors, serial).encode();
    std::copy(bootSector.begin(), bootSector.end(), boot.begin());
    device.write(boot, 0);
    device.write(bootSector, l.backupBootOffsetBytes());
    device.write(clusters(l, 1), l.mftBitmapLCN() * c);
    device.write(emptyMFT(l), l.mftLCN() * c);
    writeLogFile(device, l);
    device.write(attrDef, l.attrDefLCN() * c);
    device.write(bitmap, l.bitmapLCN() * c);
    device.write(upcase, l.upcaseLCN() * c);

    // The padding stays on disk; the engine keeps only the bitmap's data.
    bitmap.resize(l.bitmapBytes);
    ntfs::NTFSVolume volume = engineFor(device, l, serial, std::move(bitmap));
    const NTFSSystemFiles files(l, formatTime(clock), cleanedLabel);
    volume.records().writeRecord(ntfs::SystemRecord::mft, files.record(ntfs::SystemRecord::mft));
    const device::Bytes systemRecordsInUse = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    device.write(systemRecordsInUse, l.mftBitmapLCN() * c);
    // Once record 1 is on disk, records up to the end of the mirror cluster
    // are mirrored as they are written.
    for (std::uint64_t number = 1; number < NTFSSystemFiles::recordCount; ++number)
        volume.records().writeRecord(number, files.record(number));

    // A failed format writes nothing after the failing write.
    ntfs::DirIndex root(volume, ntfs::SystemRecord::root);
    root.keepNewSpaceWhenDropped();
    for (std::uint64_t number = 0; number < NTFSSystemFiles::namedRecordCount; ++number)
        root.insert(files.fileName(number), NTFSSystemFiles::reference(number));
    root.commit();

    // Record 0 and the empty slots reach the mirror here: all of its
    // clusters, as many records as the engine and ntfs-3g compare.
    device.write(device.read(l.mftLCN() * c, std::ptrdiff_t(l.mirrorClusters() * c)), l.mirrorLCN * c);
}

} // namespace brelvaro::format
