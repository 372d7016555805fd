// The NTFS formatter against mkntfs -Q on fresh sparse images of 1 GiB to
// 16 TiB: the time must follow the bitmap and the log, not the volume. Every
// iteration starts from a new, empty sparse file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "extension/device/FileDevice.h"
#include "extension/format/NTFSFormatter.h"
#include "extension/format/NTFSLayout.h"
using namespace brelvaro::format;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
constexpr std::uint64_t gib = 1ull << 30;

const std::string& imagePath()
{
    static const std::string path = [] {
        const char* dir = std::getenv("BRELVARO_BENCH_DIR");
        return std::string(dir ? dir : "/tmp") + "/brelvaro-ntfs-format-bench-" + std::to_string(::getpid()) + ".img";
    }();
    return path;
}

// ext4 holds files up to 16 TiB − 4 KiB: the largest size is just below.
std::uint64_t imageBytes(const benchmark::State& state)
{
    return state.range(0) * gib - (state.range(0) == 16384 ? 4096 : 0);
}

void freshImage(std::uint64_t bytes)
{
    std::filesystem::remove(imagePath());
    { std::ofstream create(imagePath(), std::ios::binary); }
    std::filesystem::resize_file(imagePath(), bytes);
}

void run(const std::string& commandLine)
{
    if (std::system((commandLine + " >/dev/null 2>&1").c_str()) != 0)
        std::abort();
}

template <typename Format>
void timeFormat(benchmark::State& state, Format format)
{
    const std::uint64_t bytes = imageBytes(state);
    for (auto _ : state) {
        state.PauseTiming();
        freshImage(bytes);
        state.ResumeTiming();
        format(bytes);
    }
    std::filesystem::remove(imagePath());
    const NTFSLayout layout = NTFSLayout::compute(bytes, 512);
    state.counters["bitmapMiB"] = double(layout.bitmapBytes) / (1 << 20);
    state.counters["logMiB"] = double(layout.logClusters * layout.clusterBytes) / (1 << 20);
}

// In-process, including the final fsync the tool does.
void ntfsFormatter(benchmark::State& state)
{
    timeFormat(state, [](std::uint64_t bytes) {
        FileDevice device(imagePath(), true);
        NTFSFormatter::format(device, bytes, 512, "BENCH", 0);
        device.sync();
    });
}

void brelvaroMkfsNTFS(benchmark::State& state)
{
    timeFormat(state, [](std::uint64_t) { run(std::string(BRELVARO_MKFS_PATH) + " -t ntfs -F " + imagePath()); });
}

// mkntfs's quick format: no zeroing, no bad-sector scan; like ours it writes
// the system files only.
void mkntfsQuick(benchmark::State& state)
{
    timeFormat(state, [](std::uint64_t) { run("mkntfs -Q -F -q " + imagePath()); });
}

void sizes(benchmark::internal::Benchmark* b)
{
    for (std::int64_t size : {1, 64, 1024, 16384})
        b->Arg(size);
    b->ArgName("GiB")->Unit(benchmark::kMillisecond)->UseRealTime();
}
} // namespace

BENCHMARK(ntfsFormatter)->Apply(sizes);
BENCHMARK(brelvaroMkfsNTFS)->Apply(sizes);
BENCHMARK(mkntfsQuick)->Apply(sizes);
BENCHMARK_MAIN();
