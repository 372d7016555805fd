/*
 * Finds where a byte of an MFT record lies on the device and overwrites it directly in the image
 * file. The position comes from the opened volume's run list, while the write goes through a
 * separate file stream, so the volume and the path must belong to the same image. Low-numbered
 * records are written a second time, at the mirror's place taken from the boot sector.
 */
#include "tests/tools/ImagePatch.h"

#include <fstream>
#include <stdexcept>

#include "extension/device/ByteView.h"
#include "extension/ntfs/BootSector.h"
#include "extension/ntfs/MFTMirror.h"
#include "extension/ntfs/NTFSVolume.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace tooltest {

std::uint64_t recordBytePosition(NTFSVolume& volume, std::uint64_t number, std::size_t offsetInRecord)
{
    const std::uint64_t streamOffset = number * std::uint64_t(volume.mftRecordSize()) + offsetInRecord;
    const std::uint64_t clusterSize = std::uint64_t(volume.clusterSize());
    const std::uint64_t vcn = streamOffset / clusterSize;
    // With 1024-byte records and 4096-byte clusters, byte 56 of record 5 is stream offset 5176:
    // VCN 1, remainder 1080. A run from VCN 0 at LCN 4 puts it at 5 * 4096 + 1080 = 21560. Runs
    // without an LCN have no place on the device and are passed over.
    for (const Run& run : volume.mftRuns())
        if (run.lcn && vcn >= run.vcn && vcn < run.vcn + run.length)
            return (*run.lcn + vcn - run.vcn) * clusterSize + streamOffset % clusterSize;
    throw std::runtime_error("record " + std::to_string(number) + " is not mapped");
}

namespace {
constexpr std::size_t bootMirrorCluster = BootSector::mirrorLCNAt;

void patchBytes(const std::filesystem::path& image, std::uint64_t position, const Bytes& bytes)
{
    // Opening with in as well as out keeps the existing contents; out alone would truncate the
    // image.
    std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(std::streamoff(position));
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!file)
        throw std::runtime_error("cannot patch " + image.string());
}
} // namespace

void patchRecordField(const std::filesystem::path& image, NTFSVolume& volume, std::uint64_t number,
                      std::size_t offsetInRecord, const Bytes& bytes)
{
    // Two bytes at offset 508 end at 510 and pass; at 509 they would reach byte 510 and are
    // refused, as is any field crossing into the next stride.
    if (offsetInRecord % 512 + bytes.size() > 510)
        throw std::runtime_error("field covers an update sequence position");
    patchBytes(image, recordBytePosition(volume, number, offsetInRecord), bytes);
    if (number >= MFTMirror::minimumRecords)
        return;
    Bytes boot = volume.device().read(0, 512);
    std::uint64_t mirror = ByteView(boot).u64(bootMirrorCluster) * std::uint64_t(volume.clusterSize());
    patchBytes(image, mirror + number * std::uint64_t(volume.mftRecordSize()) + offsetInRecord, bytes);
}

} // namespace tooltest
