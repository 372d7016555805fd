/*
 * Builds, edits and compares NTFS images for the write tests. The images are plain bytes in memory
 * that helpers change directly, and they go to a file when ntfsfix or a FileDevice has to read
 * them. Cluster use is seen in two ways, from the runs of the records and from $Bitmap (record 6),
 * and noClusterFreeAndUsed holds one against the other.
 */
#include "tests/ntfs/WritableVolume.h"

#include <fstream>
#include <stdexcept>

#include "extension/check/CheckResult.h"
#include "extension/device/FileDevice.h"
#include "tests/fixtures/RunCommand.h"
using namespace brelvaro::check;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

std::unique_ptr<NTFSVolume> preparedVolume(std::shared_ptr<BlockDevice> device)
{
    auto volume = std::make_unique<NTFSVolume>(std::move(device));
    volume->prepareForWriting();
    return volume;
}

std::uint64_t dataOffset(NTFSVolume& volume, std::uint64_t record)
{
    // The data must lie in clusters: at(0) throws without runs, and the first run's lcn is
    // dereferenced unchecked. With 4096-byte clusters, lcn 10 gives 40960.
    AttrStream data = volume.dataStream(record);
    return *data.runs.at(0).lcn * std::uint64_t(volume.clusterSize());
}

void setClusterBitmap(SmallVolume& small, const std::vector<Range>& free)
{
    std::unique_ptr<NTFSVolume> volume = small.open();
    std::vector<bool> used = clustersUsedByRecords(*volume);
    std::uint64_t at = dataOffset(*volume, 6);
    Bytes& disk = small.device->bytes;
    // Rounded up to whole bytes, 4095 clusters fill 512 bytes counted from the first run, so the
    // bitmap has to be contiguous on disk.
    std::fill_n(disk.begin() + std::ptrdiff_t(at), (volume->totalClusters() + 7) / 8, 0xFF);
    for (auto [first, count] : free)
        for (std::uint64_t c = first; c < first + count; ++c) {
            if (used[c])
                throw std::logic_error("cluster " + std::to_string(c) + " belongs to a file");
            // Bit 0 stands for the lowest cluster of a byte: cluster 4090 is bit 2 of byte 511, so
            // the mask is 0xFB.
            disk[at + c / 8] &= std::uint8_t(~(1u << (c % 8)));
        }
}

std::vector<Range> rangesOf(const std::vector<ClusterPiece>& pieces)
{
    std::vector<Range> ranges;
    for (const ClusterPiece& piece : pieces)
        ranges.emplace_back(piece.lcn, piece.length);
    return ranges;
}

void saveImage(const MemoryDevice& device, const std::filesystem::path& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(device.bytes.data()), std::streamsize(device.bytes.size()));
}

Bytes loadImage(const std::filesystem::path& path)
{
    // A file that cannot be opened gives empty Bytes, not an error.
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

::testing::AssertionResult ntfsfixClean(const std::filesystem::path& image)
{
    CommandResult result = runCommand("ntfsfix -n " + shellQuoted(image.string()) + " 2>&1");
    // An exit status of 0 can come with a complaint, so the text is searched too.
    bool complaint = result.output.find("FAILED") != std::string::npos
        || result.output.find("does not match") != std::string::npos;
    if (result.exitStatus == 0 && !complaint)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "ntfsfix -n (" << result.exitStatus << "):\n" << result.output;
}

::testing::AssertionResult peersAndCheckerClean(const std::filesystem::path& image)
{
    if (::testing::AssertionResult clean = ntfsfixClean(image); !clean)
        return clean;
    NTFSVolume volume(std::make_shared<FileDevice>(image.string(), false));
    CheckResult check = volume.check(false);
    if (!check.problems.empty() || !check.notes.empty())
        return ::testing::AssertionFailure() << "checker: " << (check.problems.empty() ? check.notes : check.problems)[0];
    return ::testing::AssertionSuccess();
}

std::vector<bool> clustersUsedByRecords(NTFSVolume& volume)
{
    std::vector<bool> used(volume.totalClusters());
    for (std::uint64_t number = 0; number < volume.mftRecordCount(); ++number) {
        MFTRecord record = volume.readRecord(number);
        if (!record.inUse())
            continue;
        // Runs without an lcn occupy no clusters, and a run past the end of the volume is cut off
        // at used.size().
        for (const Attribute& attribute : record.attributes)
            for (const Run& run : attribute.runs)
                if (run.lcn)
                    for (std::uint64_t c = *run.lcn; c < *run.lcn + run.length && c < used.size(); ++c)
                        used[c] = true;
    }
    return used;
}

std::vector<bool> bitmapOnDisk(NTFSVolume& volume)
{
    Bytes bits = volume.read(volume.dataStream(6), 0);
    std::vector<bool> marked(volume.totalClusters());
    // If the bitmap is shorter than the volume, the remaining flags stay false and count as free.
    for (std::uint64_t c = 0; c < marked.size() && c / 8 < bits.size(); ++c)
        marked[c] = (bits[c / 8] >> (c % 8)) & 1;
    return marked;
}

::testing::AssertionResult noClusterFreeAndUsed(NTFSVolume& volume)
{
    std::vector<bool> used = clustersUsedByRecords(volume);
    std::vector<bool> marked = bitmapOnDisk(volume);
    // Only this direction fails: a cluster marked in use that no record claims passes.
    for (std::uint64_t c = 0; c < used.size(); ++c)
        if (used[c] && !marked[c])
            return ::testing::AssertionFailure() << "cluster " << c << " is used by a record but free in $Bitmap";
    return ::testing::AssertionSuccess();
}
