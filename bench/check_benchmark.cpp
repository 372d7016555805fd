// The consistency check of a 100,000-file volume against the least any check
// must do: read the $MFT once and every directory's index blocks once. Both
// are measured in each iteration, so the ratio compares like with like. The
// image comes from check_make_image (built on first run).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "extension/check/CheckResult.h"
#include "extension/device/FileDevice.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/IndexRoot.h"
#include "extension/ntfs/NTFSVolume.h"
using namespace brelvaro::check;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
const std::string& imagePath()
{
    static const std::string path = [] {
        const char* dir = std::getenv("BRELVARO_BENCH_DIR");
        std::string image = std::string(dir ? dir : "/tmp") + "/brelvaro-check-bench.img";
        std::string command = std::string(BENCH_SOURCE_DIR) + "/check_make_image " + image;
        if (std::system(command.c_str()) != 0)
            std::abort();
        return image;
    }();
    return path;
}

// The $I30 allocation streams of every directory, found before timing.
std::vector<AttrStream> indexStreams(NTFSVolume& volume)
{
    std::vector<AttrStream> streams;
    for (std::uint64_t number = 0; number < volume.mftRecordCount(); ++number) {
        try {
            MFTRecord record = volume.readRecord(number);
            if (!record.inUse() || !record.isDirectory())
                continue;
            if (auto stream = volume.stream(volume.allAttributes(record), AttrType::indexAllocation, IndexRoot::directoryIndexName))
                streams.push_back(*stream);
        } catch (const NTFSError&) {
        }
    }
    return streams;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void readMFTAndIndexOnce(NTFSVolume& volume, const std::vector<AttrStream>& indexes)
{
    constexpr std::uint64_t chunk = 1 << 20;
    for (std::uint64_t offset = 0; offset < volume.mftSize(); offset += chunk)
        benchmark::DoNotOptimize(
            volume.records().readRuns(volume.mftRuns(), offset,
                                      std::size_t(std::min(chunk, volume.mftSize() - offset))));
    for (const AttrStream& stream : indexes)
        benchmark::DoNotOptimize(volume.read(stream, 0));
}

// Drops the image's pages from the page cache, so that reads go to the disk
// below, as on a device the system has just unmounted.
void evictImage()
{
    int fd = ::open(imagePath().c_str(), O_RDONLY);
    if (fd < 0)
        std::abort();
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// Iteration time is the check's; the counters give both and their ratio.
// With the argument 1 each side starts from an empty page cache.
void checkAgainstReading(benchmark::State& state)
{
    const bool cold = state.range(0) != 0;
    NTFSVolume volume(std::make_shared<FileDevice>(imagePath(), false));
    const std::vector<AttrStream> indexes = indexStreams(volume);
    double checkSeconds = 0, readSeconds = 0;
    CheckResult result;
    for (auto _ : state) {
        if (cold)
            evictImage();
        auto start = std::chrono::steady_clock::now();
        readMFTAndIndexOnce(volume, indexes);
        double read = secondsSince(start);

        if (cold)
            evictImage();
        start = std::chrono::steady_clock::now();
        NTFSVolume fresh(std::make_shared<FileDevice>(imagePath(), false));
        result = fresh.check(false);
        double check = secondsSince(start);

        state.SetIterationTime(check);
        checkSeconds += check;
        readSeconds += read;
    }
    if (!result.problems.empty())
        state.SkipWithError("the benchmark volume is not clean");
    state.counters["checkMs"] = 1000 * checkSeconds / double(state.iterations());
    state.counters["readMs"] = 1000 * readSeconds / double(state.iterations());
    state.counters["ratio"] = checkSeconds / readSeconds;
    state.counters["files"] = double(result.files);
    state.counters["indexStreams"] = double(indexes.size());
}

// The peer's read-only pass over the same image, as a program.
void ntfsfixNoAction(benchmark::State& state)
{
    const std::string command = "ntfsfix -n " + imagePath() + " >/dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("ntfsfix -n failed");
}

void kelmscanProgram(benchmark::State& state)
{
    const std::string command = std::string(KELMSCAN_PATH) + " check " + imagePath() + " >/dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("kelmscan found problems");
}

void ntfsfixNoActionCold(benchmark::State& state)
{
    const std::string command = "ntfsfix -n " + imagePath() + " >/dev/null";
    for (auto _ : state) {
        state.PauseTiming();
        evictImage();
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("ntfsfix -n failed");
    }
}
} // namespace

BENCHMARK(checkAgainstReading)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1)
    ->ReportAggregatesOnly();
BENCHMARK(ntfsfixNoAction)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ntfsfixNoActionCold)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(kelmscanProgram)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
