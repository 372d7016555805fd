#pragma once

#include "tests/fuse-workloads/ShadowFile.h"

#include <cstdint>
#include <deque>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace brelvaro::workloads {

// A mismatch between a file and its shadow, or a call that failed.
class VerificationFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Random writes, truncates, reopens, syncs and reads, some through shared
// mappings, over a handful of files in one directory, each checked against a
// shadow copy in memory. The same seed gives the same operations. Owns the
// files' descriptors while it lives.
class RandomFileOperations {
public:
    struct Settings {
        std::string directory;
        std::uint64_t seed = 1;
        int fileCount = 5;
        std::uint64_t clusterBytes = 4096;
        std::uint64_t maximumFileBytes = 3 << 20;
    };
    struct Totals {
        std::uint64_t bytesWritten = 0, bytesRead = 0;
        int writes = 0, truncates = 0, reopens = 0, syncs = 0, cacheDrops = 0, reads = 0;
    };

    explicit RandomFileOperations(Settings settings);
    ~RandomFileOperations();
    RandomFileOperations(const RandomFileOperations&) = delete;
    RandomFileOperations& operator=(const RandomFileOperations&) = delete;

    void createFiles();
    void runOne();                      // throws VerificationFailure
    void compareAll();                  // closes every file and reads each back whole
    void writeShadows(const std::string& directory) const;

    int operationCount() const { return m_operationCount; }
    const Totals& totals() const { return m_totals; }
    const std::deque<std::string>& recentOperations() const { return m_recent; }
    std::uint64_t fileSize(int index) const { return m_files[std::size_t(index)].shadow.size(); }

private:
    struct File {
        std::string path;
        int descriptor = -1;
        ShadowFile shadow;
    };

    void writeSomewhere(File& file);
    void truncate(File& file);
    void reopen(File& file, bool truncating);
    void synchronize(File& file, bool droppingCache);
    void readRange(File& file, bool throughSecondDescriptor);
    void mapRange(File& file, bool writing);
    void checkSize(const File& file);
    void compareWhole(File& file);

    void open(File& file, int flags);
    void close(File& file);
    void writeAt(File& file, std::uint64_t offset, std::uint64_t length);
    void compareRange(const File& file, int descriptor, std::uint64_t offset, std::uint64_t length);
    std::uint64_t uniform(std::uint64_t lowest, std::uint64_t highest);
    void note(const std::string& text);
    [[noreturn]] void fail(const std::string& text) const;
    [[noreturn]] void failCall(const std::string& call, const File& file) const;

    Settings m_settings;
    std::mt19937_64 m_random;
    std::vector<File> m_files;
    std::vector<std::uint8_t> m_buffer;
    std::deque<std::string> m_recent;
    Totals m_totals;
    int m_operationCount = 0;
};

} // namespace brelvaro::workloads
