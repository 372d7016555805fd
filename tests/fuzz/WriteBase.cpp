/*
 * Prepares the starting volume for fuzzing writes and maps where its metadata lies. makeWriteBase
 * loads the image into a memory device, lets fill add the tree through one NTFSVolume, then opens
 * a second one on the same device to check the result and collect the regions. The bytes are moved
 * out of the device at the very end, after both volumes are gone. Failures go through fail, which
 * ends the process.
 */
#include "tests/fuzz/WriteBase.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "extension/check/CheckResult.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/NTFSVolume.h"
#include "tests/support/MemoryDevice.h"
using namespace brelvaro::check;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
[[noreturn]] void fail(const std::string& text)
{
    std::fprintf(stderr, "fuzz_writes: %s\n", text.c_str());
    std::abort();
}

// Turns a stream's runs into byte ranges: with 4096-byte clusters, a run of 2 at cluster 10
// becomes offset 40960, length 8192. A run without an lcn is a hole with no place on the device
// and is left out. The signature is kept as a view, so it must outlive the base, as string
// literals do.
void addRuns(WriteBase& base, NTFSVolume& volume, const AttrStream& stream, std::uint64_t unitBytes,
             std::string_view signature)
{
    std::uint64_t cluster = std::uint64_t(volume.clusterSize());
    for (const Run& run : stream.runs)
        if (run.lcn)
            base.regions.push_back({*run.lcn * cluster, run.length * cluster, unitBytes, signature});
}

// Writing needs prepareForWriting first, and the flush at the end puts the changes on the device
// before the second volume opens it.
void fill(NTFSVolume& volume, WriteBase& base)
{
    volume.prepareForWriting();
    base.directory = volume.create(NTFSVolume::rootRecord, "dir", true).record;
    Bytes contents(300);
    for (std::size_t i = 0; i < rootFiles; ++i) {
        std::uint64_t file = volume.create(NTFSVolume::rootRecord, baseFileName(i), false).record;
        // Sizes go up in steps of 7, from 0 for the first file to 273 for the last of the 40.
        volume.write(file, 0, std::span<const std::uint8_t>(contents).first(i * 7 % 300));
    }
    // 6000 bytes do not fit inside a file record of 1 or 4 KiB, so these files get clusters of
    // their own.
    Bytes large(6000, 0x5A);
    for (std::size_t i = 0; i < dirFiles; ++i) {
        // Every tenth name, starting with 0, becomes a directory instead of a file.
        std::uint64_t file = volume.create(base.directory, baseFileName(i), i % 10 == 0).record;
        if (i % 10 == 3)
            volume.write(file, 0, large);
        // Names whose number ends in 5 carry a second, named stream.
        if (i % 10 == 5)
            volume.setStream(file, "extra", Bytes(40, 0x33));
    }
    volume.flush();
}
} // namespace

std::string baseFileName(std::size_t i)
{
    return "datei" + std::to_string(i) + ".txt";
}

WriteBase makeWriteBase(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("cannot read " + path);
    WriteBase base;
    in.seekg(0, std::ios::end);
    Bytes image(std::size_t(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(image.data()), std::streamsize(image.size()));
    auto device = std::make_shared<MemoryDevice>(std::move(image));
    try {
        NTFSVolume volume(device);
        fill(volume, base);
        // A fresh volume reads the structures from the device, not from what the first one holds
        // in memory.
        NTFSVolume reopened(device);
        CheckResult result = reopened.check(false);
        if (!result.problems.empty())
            fail("base image has problems: " + result.problems.front());
        // The boot sector, as plain bytes without a signature.
        base.regions.push_back({0, 512, 0, {}});
        // Limits the table's region to its first 160 records, 160 KiB at 1024 bytes each.
        std::uint64_t records = std::min<std::uint64_t>(reopened.mftRecordCount(), 160);
        AttrStream mft = reopened.dataStream(SystemRecord::mft);
        std::uint64_t recordBytes = std::uint64_t(reopened.mftRecordSize());
        std::uint64_t cluster = std::uint64_t(reopened.clusterSize());
        std::uint64_t left = records * recordBytes;
        for (const Run& run : mft.runs)
            if (run.lcn && left > 0) {
                // left counts down over the runs, so the run that crosses the limit is cut and
                // later ones are skipped.
                std::uint64_t length = std::min(left, run.length * cluster);
                base.regions.push_back({*run.lcn * cluster, length, recordBytes, "FILE"});
                left -= length;
            }
        std::vector<Attribute> root = reopened.allAttributes(reopened.readRecord(NTFSVolume::rootRecord));
        std::vector<Attribute> dir = reopened.allAttributes(reopened.readRecord(base.directory));
        std::uint64_t blockBytes = std::uint64_t(reopened.indexRecordSize());
        // A directory small enough to keep its index in its record has no such stream and adds no
        // region.
        for (auto* attributes : {&root, &dir})
            if (auto blocks = reopened.stream(*attributes, AttrType::indexAllocation, "$I30"))
                addRuns(base, reopened, *blocks, blockBytes, "INDX");
        addRuns(base, reopened, reopened.dataStream(SystemRecord::bitmap), 0, {});
        // The file table's own bitmap, which tells the records in use, beside the volume's bitmap
        // for clusters.
        std::vector<Attribute> mftAttributes = reopened.allAttributes(reopened.readRecord(SystemRecord::mft));
        if (auto bitmap = reopened.stream(mftAttributes, AttrType::bitmap, ""))
            addRuns(base, reopened, *bitmap, 0, {});
    } catch (const NTFSError& error) {
        fail(std::string("filling the base image: ") + error.what());
    }
    // Taking the bytes any earlier would pull them away from under the volumes.
    base.image = std::move(device->bytes);
    return base;
}

const WriteBase& writeBase()
{
    // The static is set up on the first call and shared after that, so the costly filling is not
    // repeated for each input.
    static const WriteBase made = [] {
        const char* path = std::getenv("BRELVARO_FUZZ_BASE_IMAGE");
        return makeWriteBase(path ? path : BRELVARO_FUZZ_BASE_IMAGE);
    }();
    return made;
}
