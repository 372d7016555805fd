// Creating a million empty files in one directory through the engine, on an
// image file that mkntfs makes fresh (/tmp, or BRELVARO_BENCH_DIR): the time
// of each create in the first thousand files and in the ten thousand before
// later points, up to the last, and the runs of the directory's index space.
//     large_directory_bench [FILES]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "extension/device/FileDevice.h"
#include "extension/ntfs/NTFSVolume.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
constexpr std::uint64_t batch = 1000;
// Above any file count asked for: names arrive in no order.
constexpr std::uint64_t permutationModulus = 10000019;

std::string freshImage(std::uint64_t files)
{
    const char* dir = std::getenv("BRELVARO_BENCH_DIR");
    std::string image = std::string(dir ? dir : "/tmp") + "/brelvaro-large-directory-bench.img";
    // A record per file, and room for the index.
    std::uint64_t megabytes = 256 + files * 1536 / (1 << 20);
    std::string command = "rm -f " + image + " && truncate -s " + std::to_string(megabytes) + "M " + image
        + " && mkntfs -F -Q -q " + image + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        std::abort();
    return image;
}

std::size_t indexRuns(NTFSVolume& volume, std::uint64_t directory)
{
    for (const Attribute& attribute : volume.readRecord(directory).attributes)
        if (attribute.type == AttrType::indexAllocation)
            return attribute.runs.size();
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    const std::uint64_t files = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    if (files < batch || files >= permutationModulus)
        return 2;
    std::string image = freshImage(files);
    NTFSVolume volume(std::make_shared<FileDevice>(image, true));
    volume.prepareForWriting();
    std::uint64_t directory = volume.create(NTFSVolume::rootRecord, "Ordner", true).record;

    std::vector<double> micros; // per create, for each thousand files
    for (std::uint64_t done = 0; done < files; done += batch) {
        auto start = std::chrono::steady_clock::now();
        for (std::uint64_t i = done; i < done + batch; ++i)
            volume.create(directory, "Datei " + std::to_string(i * 7919 % permutationModulus) + ".txt", false);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count()
                         / batch);
    }
    // The mean over the thousands up to a point, and the slowest of them.
    auto window = [&](std::uint64_t point, std::uint64_t thousands, double& slowest) {
        double sum = 0;
        slowest = 0;
        for (std::uint64_t b = point / batch - thousands; b < point / batch; ++b) {
            sum += micros[b];
            slowest = std::max(slowest, micros[b]);
        }
        return sum / double(thousands);
    };
    std::printf("files (last 10,000 up to)  µs/create  slowest thousand\n");
    double slowest = 0;
    const double first = micros.front();
    std::printf("%12s  %10.1f  %16.1f\n", "1-1000", first, first);
    for (std::uint64_t point : {10 * batch, 100 * batch, files / 2, files})
        if (point >= 10 * batch && point <= files) {
            double mean = window(point, 10, slowest);
            std::printf("%12llu  %10.1f  %16.1f\n", static_cast<unsigned long long>(point), mean, slowest);
        }
    std::printf("index runs: %zu; last 10,000 against the first 1,000: %.2f×\n", indexRuns(volume, directory),
                window(files, std::min<std::uint64_t>(10, files / batch), slowest) / first);
    std::remove(image.c_str());
    return 0;
}
