// The FAT32 and exFAT formatters on a fresh 64 GiB sparse image, against
// mkfs.fat -F 32 and mkfs.exfat on the same image size. Every iteration starts
// from a new, empty sparse file, so that no run finds blocks already allocated.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "extension/device/FileDevice.h"
#include "extension/format/FATFormatter.h"
using namespace brelvaro::format;

using namespace brelvaro::device;

namespace {
constexpr std::uint64_t imageBytes = 64ull << 30;

const std::string& imagePath()
{
    static const std::string path = [] {
        const char* dir = std::getenv("BRELVARO_BENCH_DIR");
        return std::string(dir ? dir : "/tmp") + "/brelvaro-format-bench-" + std::to_string(::getpid()) + ".img";
    }();
    return path;
}

void freshImage()
{
    std::filesystem::remove(imagePath());
    { std::ofstream create(imagePath(), std::ios::binary); }
    std::filesystem::resize_file(imagePath(), imageBytes);
}

void run(const std::string& commandLine)
{
    if (std::system((commandLine + " >/dev/null 2>&1").c_str()) != 0)
        std::abort();
}

template <typename Format>
void timeFormat(benchmark::State& state, Format format)
{
    for (auto _ : state) {
        state.PauseTiming();
        freshImage();
        state.ResumeTiming();
        format();
    }
    std::filesystem::remove(imagePath());
}

// In-process, including the final fsync the tool does.
void fat32Formatter(benchmark::State& state)
{
    timeFormat(state, [] {
        FileDevice device(imagePath(), true);
        FATFormatter::formatFAT32(device, imageBytes, 512, "BENCH", 0);
        device.sync();
    });
}

void exFATFormatter(benchmark::State& state)
{
    timeFormat(state, [] {
        FileDevice device(imagePath(), true);
        FATFormatter::formatExFAT(device, imageBytes, 512, "BENCH", 0);
        device.sync();
    });
}

// Whole programs, each with its own process start.
void brelvaroMkfsFAT32(benchmark::State& state)
{
    timeFormat(state, [] { run(std::string(BRELVARO_MKFS_PATH) + " -t fat32 -F " + imagePath()); });
}

void brelvaroMkfsExFAT(benchmark::State& state)
{
    timeFormat(state, [] { run(std::string(BRELVARO_MKFS_PATH) + " -t exfat -F " + imagePath()); });
}

void mkfsFat(benchmark::State& state)
{
    timeFormat(state, [] { run("mkfs.fat -F 32 " + imagePath()); });
}

void mkfsExfat(benchmark::State& state)
{
    timeFormat(state, [] { run("mkfs.exfat " + imagePath()); });
}
} // namespace

BENCHMARK(fat32Formatter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(brelvaroMkfsFAT32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(mkfsFat)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(exFATFormatter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(brelvaroMkfsExFAT)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(mkfsExfat)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
