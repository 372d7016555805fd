// Random writes, truncates, reopens and reads over a handful of files on a
// mounted volume, checked against shadow copies in memory, then every file
// compared whole. --shadows keeps the shadow copies on another file system,
// so the files can be compared again after a remount.
//
//   random-file-operations --directory DIR [--seed N] [--operations N] [--files N] [--shadows DIR]
//                          [--cluster-bytes N] [--maximum-file-bytes N]
//
// Exit 0 all matched, 1 a mismatch or a failed call (with the seed and the
// last operations), 2 a wrong command line.
#include "tests/fuse-workloads/RandomFileOperations.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

using brelvaro::workloads::RandomFileOperations;
using brelvaro::workloads::VerificationFailure;

namespace {

int usage()
{
    std::cerr << "usage: random-file-operations --directory DIR [--seed N] [--operations N] [--files N] [--shadows DIR]\n"
                 "                              [--cluster-bytes N] [--maximum-file-bytes N]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    RandomFileOperations::Settings settings;
    settings.seed = 20270101;
    int operations = 20000;
    std::string shadows;
    for (int index = 1; index + 1 < argc; index += 2) {
        std::string option = argv[index], value = argv[index + 1];
        if (option == "--directory")
            settings.directory = value;
        else if (option == "--seed")
            settings.seed = std::strtoull(value.c_str(), nullptr, 10);
        else if (option == "--operations")
            operations = std::atoi(value.c_str());
        else if (option == "--files")
            settings.fileCount = std::atoi(value.c_str());
        else if (option == "--shadows")
            shadows = value;
        else if (option == "--cluster-bytes")
            settings.clusterBytes = std::strtoull(value.c_str(), nullptr, 10);
        else if (option == "--maximum-file-bytes")
            settings.maximumFileBytes = std::strtoull(value.c_str(), nullptr, 10);
        else
            return usage();
    }
    if (argc % 2 == 0 || settings.directory.empty() || operations < 0 || settings.fileCount < 1 ||
        settings.clusterBytes == 0 || settings.maximumFileBytes < 2 * 65536)
        return usage();

    RandomFileOperations run(settings);
    try {
        run.createFiles();
        while (run.operationCount() < operations)
            run.runOne();
        run.compareAll();
        if (!shadows.empty())
            run.writeShadows(shadows);
    } catch (const VerificationFailure& failure) {
        std::cout << "FAILED at operation " << run.operationCount() << " of " << operations << ", seed " << settings.seed
                  << ": " << failure.what() << "\nthe last operations:\n";
        for (const std::string& line : run.recentOperations())
            std::cout << "  " << line << "\n";
        std::cout << "again with: " << argv[0] << " --directory " << settings.directory << " --seed " << settings.seed
                  << " --operations " << operations << " --files " << settings.fileCount << " --cluster-bytes "
                  << settings.clusterBytes << " --maximum-file-bytes " << settings.maximumFileBytes << "\n";
        return 1;
    }
    const RandomFileOperations::Totals& totals = run.totals();
    std::cout << operations << " operations on " << settings.fileCount << " files, seed " << settings.seed << ": "
              << totals.writes << " writes (" << totals.bytesWritten << " bytes), " << totals.truncates << " truncates, "
              << totals.reopens << " reopens, " << totals.syncs << " syncs (" << totals.cacheDrops << " dropping the cache), "
              << totals.reads << " reads (" << totals.bytesRead << " bytes); sizes at the end:";
    for (int index = 0; index < settings.fileCount; ++index)
        std::cout << " " << run.fileSize(index);
    std::cout << "\n";
    return 0;
}
