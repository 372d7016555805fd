// Writing through the engine against plain pwrite on the same image file:
// 1 GiB in 1 MiB sequential writes, and 4 KiB appends. Each run formats a
// fresh 2 GiB image with mkntfs (in BRELVARO_BENCH_DIR, default /tmp).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "extension/device/FileDevice.h"
#include "extension/ntfs/NTFSVolume.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
// This is 1024 times chunkBytes, and the loops have no short last chunk, so it must stay a
// multiple of it. The plain run writes from 512 MiB to 1.5 GiB, which fits the 2 GiB image; a
// larger total must still fit there.
constexpr std::uint64_t totalBytes = 1ULL << 30;
constexpr std::size_t chunkBytes = 1 << 20;

std::string freshImage()
{
    const char* dir = std::getenv("BRELVARO_BENCH_DIR");
    std::string image = std::string(dir ? dir : "/tmp") + "/brelvaro-write-bench.img";
    // Removing the old image first matters: truncate then makes a file that is all holes, so no
    // iteration finds blocks already allocated by the one before. The && chain passes on a failure
    // of each step.
    std::string command = "rm -f " + image + " && truncate -s 2G " + image + " && mkntfs -F -Q -q " + image
        + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        std::abort();
    return image;
}

void engineSequentialWrite(benchmark::State& state)
{
    std::vector<std::uint8_t> chunk(chunkBytes, 0xA5);
    for (auto _ : state) {
        state.PauseTiming();
        std::string image = freshImage();
        // Formatting, opening and creating the file all happen while the timer is paused, so that
        // the timed loop holds only the writes.
        NTFSVolume volume(std::make_shared<FileDevice>(image, true));
        volume.prepareForWriting();
        // Record 5 is the root directory in NTFS.
        std::uint64_t file = volume.create(5, "big.bin", false).record;
        state.ResumeTiming();
        for (std::uint64_t offset = 0; offset < totalBytes; offset += chunkBytes)
            volume.write(file, offset, chunk);
        state.PauseTiming();
        // How many runs the finished file is made of, so a speed can be read next to its
        // fragmentation. Each iteration overwrites the counter, and the last one is reported.
        state.counters["runs"] = double(volume.dataStream(file).runs.size());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * totalBytes));
}

void plainSequentialPwrite(benchmark::State& state)
{
    // Same size and fill as in the engine's run, so both sides hand over equal data.
    std::vector<std::uint8_t> chunk(chunkBytes, 0xA5);
    for (auto _ : state) {
        state.PauseTiming();
        std::string image = freshImage();
        int fd = ::open(image.c_str(), O_RDWR);
        state.ResumeTiming();
        // Where the engine's file would go: after the first half of the volume.
        for (std::uint64_t offset = 0; offset < totalBytes; offset += chunkBytes)
            benchmark::DoNotOptimize(::pwrite(fd, chunk.data(), chunk.size(), off_t((1ULL << 29) + offset)));
        state.PauseTiming();
        ::close(fd);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * totalBytes));
}

void engineSmallAppends(benchmark::State& state)
{
    // 65536 appends of one 4 KiB block each. plainSmallPwrite repeats these two numbers, and they
    // must change together or the two rates no longer compare.
    const std::uint64_t appendBytes = 4096, fileBytes = 256ULL << 20;
    std::vector<std::uint8_t> chunk(appendBytes, 0x5A);
    for (auto _ : state) {
        state.PauseTiming();
        std::string image = freshImage();
        NTFSVolume volume(std::make_shared<FileDevice>(image, true));
        volume.prepareForWriting();
        std::uint64_t file = volume.create(5, "log.bin", false).record;
        state.ResumeTiming();
        for (std::uint64_t offset = 0; offset < fileBytes; offset += appendBytes)
            volume.write(file, offset, chunk);
        state.PauseTiming();
        state.counters["runs"] = double(volume.dataStream(file).runs.size());
        state.ResumeTiming();
    }
    // Counts payload only; metadata the engine writes lowers its rate instead of adding to the
    // bytes.
    state.SetBytesProcessed(std::int64_t(state.iterations() * fileBytes));
}

void plainSmallPwrite(benchmark::State& state)
{
    const std::uint64_t appendBytes = 4096, fileBytes = 256ULL << 20;
    std::vector<std::uint8_t> chunk(appendBytes, 0x5A);
    for (auto _ : state) {
        state.PauseTiming();
        std::string image = freshImage();
        int fd = ::open(image.c_str(), O_RDWR);
        state.ResumeTiming();
        for (std::uint64_t offset = 0; offset < fileBytes; offset += appendBytes)
            benchmark::DoNotOptimize(::pwrite(fd, chunk.data(), chunk.size(), off_t((1ULL << 29) + offset)));
        state.PauseTiming();
        ::close(fd);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * fileBytes));
}
} // namespace

// The count is fixed because every iteration formats an image and writes 1 GiB; otherwise the
// library would choose how often to repeat.
BENCHMARK(engineSequentialWrite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(plainSequentialPwrite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(engineSmallAppends)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(plainSmallPwrite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
