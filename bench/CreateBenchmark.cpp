// Creating 10,000 empty files in one directory through the engine, on an
// image file that mkntfs makes fresh for every run (/tmp, or
// BRELVARO_BENCH_DIR): files per second, and the device reads and writes of
// each create for every thousand files, with the depth of the index.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "extension/device/FileDevice.h"
#include "extension/ntfs/DirIndex.h"
#include "extension/ntfs/NTFSVolume.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
// Must be a multiple of batch, or the last batch would run past the table of figures, and at most
// 10007, or file names would repeat.
constexpr int fileCount = 10000;
constexpr int batch = 1000;

// Removes the old image first, because truncate keeps the contents of a file that exists. A
// failing truncate or mkntfs, a missing mkntfs included, aborts the program, so no run measures a
// stale volume.
std::string freshImage()
{
    const char* dir = std::getenv("BRELVARO_BENCH_DIR");
    std::string image = std::string(dir ? dir : "/tmp") + "/brelvaro-create-bench.img";
    std::string command = "rm -f " + image + " && truncate -s 256M " + image + " && mkntfs -F -Q -q " + image
        + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        std::abort();
    return image;
}

// Counts the calls that reach the device.
class CountingDevice : public BlockDevice {
public:
    explicit CountingDevice(std::shared_ptr<BlockDevice> inner) : m_inner(std::move(inner)) {}
    void readInto(std::uint64_t position, std::span<std::uint8_t> out) override
    {
        // One call counts once, whatever its length; readBytes holds the amount. Nothing resets
        // the counters, so the benchmark compares their values before and after a create.
        ++reads;
        readBytes += out.size();
        m_inner->readInto(position, out);
    }
    void write(std::span<const std::uint8_t> data, std::uint64_t position) override
    {
        ++writes;
        m_inner->write(data, position);
    }
    bool isWritable() const override { return m_inner->isWritable(); }
    std::uint64_t reads = 0;
    std::uint64_t readBytes = 0;
    std::uint64_t writes = 0;

private:
    std::shared_ptr<BlockDevice> m_inner;
};

// Levels of the directory's index, the root included.
std::size_t depthOf(NTFSVolume& volume, std::uint64_t directory)
{
    // Walks down through the last entry of each node. One path is enough, as the leaves of a
    // B-tree lie at the same depth; a root with one level below it gives 2. back() requires that
    // no node comes back without entries.
    DirIndex index(volume, directory);
    std::size_t depth = 1;
    for (std::vector<IndexEntry> entries = index.rootEntries(); entries.back().sub; ++depth)
        entries = index.loadNode(*entries.back().sub).entries;
    return depth;
}

// Figures of the same thousand files from all runs: the counts and seconds add up, mostWrites
// keeps the highest and depth the value of the last run.
struct Batch {
    std::uint64_t reads = 0;
    std::uint64_t readBytes = 0;
    std::uint64_t writes = 0;
    std::uint64_t mostWrites = 0; // of a single create
    double seconds = 0;
    std::size_t depth = 0;        // after the batch
};

void createTenThousandFiles(benchmark::State& state)
{
    // Lives outside the loop so that the runs add up; the report divides by the creates of all of
    // them, 1000 * 3 = 3000 per batch.
    std::vector<Batch> batches(fileCount / batch);
    int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string image = freshImage();
        auto device = std::make_shared<CountingDevice>(std::make_shared<FileDevice>(image, true));
        NTFSVolume volume(device);
        volume.prepareForWriting();
        std::uint64_t directory = volume.create(NTFSVolume::rootRecord, "Ordner", true).record;
        state.ResumeTiming();

        for (int first = 0; first < fileCount; first += batch) {
            Batch& figures = batches[std::size_t(first / batch)];
            auto start = std::chrono::steady_clock::now();
            for (int i = first; i < first + batch; ++i) {
                // i * 7919 % 10007 gives 0, 7919, 5831, 3743 and so on. No number repeats, because
                // 10007 is prime and i stays below it.
                std::uint64_t reads = device->reads, readBytes = device->readBytes, writes = device->writes;
                // A permutation of the numbers, so names arrive in no order.
                volume.create(directory, "Datei " + std::to_string(i * 7919 % 10007) + ".txt", false);
                figures.reads += device->reads - reads;
                figures.readBytes += device->readBytes - readBytes;
                figures.writes += device->writes - writes;
                figures.mostWrites = std::max(figures.mostWrites, device->writes - writes);
            }
            figures.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // Finding the depth may read the device too, so it happens with the clock stopped and
            // after the last create's reads were counted.
            state.PauseTiming();
            figures.depth = depthOf(volume, directory);
            state.ResumeTiming();
        }
        state.PauseTiming();
        std::remove(image.c_str());
        state.ResumeTiming();
        ++runs;
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * fileCount);

    // Goes to stderr, apart from the benchmark's own report on stdout.
    std::fprintf(stderr, "files        files/s  reads/create  bytes read/create  writes/create  most writes  index depth\n");
    for (std::size_t b = 0; b < batches.size(); ++b) {
        const Batch& figures = batches[b];
        double creates = double(batch) * runs;
        std::fprintf(stderr, "%5zu-%-5zu  %7.0f  %12.2f  %17.0f  %13.2f  %11llu  %11zu\n", b * batch + 1, (b + 1) * batch,
                     creates / figures.seconds, double(figures.reads) / creates, double(figures.readBytes) / creates,
                     double(figures.writes) / creates,
                     static_cast<unsigned long long>(figures.mostWrites), figures.depth);
    }
    // The first and the last thousand files side by side show how the cost of a create changes as
    // the directory grows.
    const Batch& head = batches.front();
    const Batch& tail = batches.back();
    const double creates = double(batch) * runs;
    state.counters["readsFirst1000"] = double(head.reads) / creates;
    state.counters["writesFirst1000"] = double(head.writes) / creates;
    state.counters["readsLast1000"] = double(tail.reads) / creates;
    state.counters["writesLast1000"] = double(tail.writes) / creates;
}
} // namespace

BENCHMARK(createTenThousandFiles)->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
