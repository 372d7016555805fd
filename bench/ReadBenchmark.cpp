// Reading through the engine against plain pread on the same image file, and
// the device traffic of listing and looking up names in a 100,000-name
// directory. The image comes from make-read-image (built on first run).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "extension/device/FileDevice.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/DirIndex.h"
#include "extension/ntfs/IndexRoot.h"
#include "extension/ntfs/NTFSVolume.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
// Measures engine reads of one large file against plain pread, and counts device reads for listing
// and searching a large directory. All benchmarks take the image from imagePath, which runs the
// script once per process and aborts if it fails. The three throughput benchmarks find the file's
// stream before timing and then read it in equal chunks. The two directory benchmarks put a
// CountingDevice under the volume and reset its count after their setup, so only the measured work
// shows up in the counters.
const char* imagePath()
{
    // Being static, the string outlives the call, so the returned pointer stays valid for the
    // whole run.
    static const std::string path = [] {
        const char* dir = std::getenv("BRELVARO_BENCH_DIR");
        std::string image = std::string(dir ? dir : "/tmp") + "/brelvaro-read-bench.img";
        std::string command = std::string(BENCH_SOURCE_DIR) + "/make-read-image " + image;
        if (std::system(command.c_str()) != 0)
            std::abort();
        return image;
    }();
    return path.c_str();
}

// Counts the reads that reach the device.
class CountingDevice : public BlockDevice {
public:
    explicit CountingDevice(std::shared_ptr<BlockDevice> inner) : m_inner(std::move(inner)) {}
    void readInto(std::uint64_t position, std::span<std::uint8_t> out) override
    {
        // Counts calls, not sizes: one read of 256 KiB adds 1 here and 262144 to bytes. The count
        // goes up before the inner read, so a read that throws is included.
        ++reads;
        bytes += out.size();
        m_inner->readInto(position, out);
    }
    void write(std::span<const std::uint8_t> data, std::uint64_t position) override { m_inner->write(data, position); }
    bool isWritable() const override { return false; }
    std::uint64_t reads = 0;
    std::uint64_t bytes = 0;

private:
    std::shared_ptr<BlockDevice> m_inner;
};

// Callers stream in bounded chunks; 256 KiB keeps the buffer in the cache.
constexpr std::int64_t chunk = 256 << 10;

void engineRead(benchmark::State& state)
{
    NTFSVolume volume(std::make_shared<FileDevice>(imagePath(), false));
    // Lookup and stream are resolved once, so the loop times data reads and no name search.
    AttrStream stream = volume.dataStream(volume.lookup("large.bin"));
    for (auto _ : state) {
        // Unless the size is a multiple of the chunk, the last call asks for more than the stream
        // has left.
        for (std::uint64_t offset = 0; offset < stream.dataSize; offset += chunk)
            benchmark::DoNotOptimize(volume.read(stream, offset, chunk));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * stream.dataSize));
    state.counters["runs"] = double(stream.runs.size());
}

void engineReadInto(benchmark::State& state)
{
    NTFSVolume volume(std::make_shared<FileDevice>(imagePath(), false));
    AttrStream stream = volume.dataStream(volume.lookup("large.bin"));
    // One buffer serves all calls, so its allocation is not timed.
    std::vector<std::uint8_t> buffer(chunk);
    for (auto _ : state) {
        for (std::uint64_t offset = 0; offset < stream.dataSize; offset += chunk)
            benchmark::DoNotOptimize(volume.readInto(stream, offset, buffer));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * stream.dataSize));
}

void plainPread(benchmark::State& state)
{
    NTFSVolume volume(std::make_shared<FileDevice>(imagePath(), false));
    AttrStream stream = volume.dataStream(volume.lookup("large.bin"));
    // The same bytes, read where the runs put them, without the engine.
    int fd = ::open(imagePath(), O_RDONLY);
    std::vector<std::uint8_t> buffer(chunk);
    for (auto _ : state) {
        for (const Run& run : stream.runs) {
            // Runs count in clusters, taken here as 4096 bytes. Each run must have an lcn, so the
            // file may not contain sparse runs.
            std::uint64_t start = *run.lcn * 4096, end = start + run.length * 4096;
            for (std::uint64_t at = start; at < end; at += chunk) {
                // The length is cut at the end of the run, because the next run may lie elsewhere.
                // A run of 100 clusters is 409600 bytes: one read of 262144, then one of 147456.
                ssize_t got = ::pread(fd, buffer.data(), std::size_t(std::min<std::uint64_t>(chunk, end - at)), off_t(at));
                benchmark::DoNotOptimize(got);
                benchmark::DoNotOptimize(buffer.data());
            }
        }
    }
    ::close(fd);
    // Uses dataSize like the engine benchmarks, so the rates compare, although the reads here go
    // on to the end of the last cluster.
    state.SetBytesProcessed(std::int64_t(state.iterations() * stream.dataSize));
}

void listLargeDirectory(benchmark::State& state)
{
    // The pointer is kept beside the volume's own so that the counts can be reset and read from
    // here.
    auto counting = std::make_shared<CountingDevice>(std::make_shared<FileDevice>(imagePath(), false));
    NTFSVolume volume(counting);
    std::uint64_t many = volume.lookup("many");
    std::uint64_t allocationBytes = volume.stream(volume.allAttributes(volume.readRecord(many)),
                                                  AttrType::indexAllocation, IndexRoot::directoryIndexName)->dataSize;
    std::size_t names = 0;
    // Drops the reads made by opening the volume, the lookup and the attribute walk above.
    counting->reads = counting->bytes = 0;
    for (auto _ : state)
        names = volume.list(many, false).size();
    state.counters["names"] = double(names);
    state.counters["blocks"] = double(allocationBytes / 4096);
    state.counters["deviceReadsPerListing"] = double(counting->reads) / double(state.iterations());
}

void findEveryName(benchmark::State& state)
{
    auto counting = std::make_shared<CountingDevice>(std::make_shared<FileDevice>(imagePath(), false));
    NTFSVolume volume(counting);
    std::uint64_t many = volume.lookup("many");
    // Called before the count is reset, so anything it reads is not charged to the finds.
    volume.loadUpcase();
    std::vector<std::string> names;
    for (const DirEntry& entry : volume.list(many, false))
        names.push_back(entry.name);
    // Tree depth: descend along the first entries.
    DirIndex index(volume, many);
    std::size_t depth = index.searchPath(u"").path.size();
    // The listing and the depth search above also read the device; from here on only finds count.
    counting->reads = 0;
    std::size_t lookups = 0;
    for (auto _ : state) {
        // A step of 97 samples names from the whole directory instead of neighbours: 100,000 names
        // give 1031 finds per iteration.
        for (std::size_t i = 0; i < names.size(); i += 97) {
            benchmark::DoNotOptimize(volume.find(many, names[i]));
            ++lookups;
        }
    }
    state.counters["treeLevels"] = double(depth);
    // Each find reads the directory record once plus one block per level below the root.
    state.counters["deviceReadsPerFind"] = double(counting->reads) / double(lookups);
    // Reports finds per second, since one iteration covers many of them.
    state.SetItemsProcessed(std::int64_t(lookups));
}
} // namespace

BENCHMARK(engineRead)->Unit(benchmark::kMillisecond);
BENCHMARK(engineReadInto)->Unit(benchmark::kMillisecond);
BENCHMARK(plainPread)->Unit(benchmark::kMillisecond);
BENCHMARK(listLargeDirectory)->Unit(benchmark::kMillisecond);
BENCHMARK(findEveryName)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
