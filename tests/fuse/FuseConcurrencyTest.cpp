// Several programs at once on one mount: readers of files of their own and
// of one file they share, each dropping the kernel's cached pages before
// every pass so that the reads reach the driver, side by side with a writer
// that creates, writes, renames and removes. Every byte read is the byte
// written, and so is everything the writer left, after a remount too.
#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/fuse/FuseVolumeTest.h"

namespace {
struct ReadFile {
    const char* name;
    std::size_t bytes;
    unsigned seed;
};
// Resident, a few clusters, several 1 MiB reads, one more than a read's worth.
const ReadFile ownFiles[] = { { "klein", 600, 1 }, { "mittel", (3 << 20) + 123, 2 }, { "gross", (5 << 20) + 7, 3 } };
const ReadFile sharedFile = { "gemeinsam", (6 << 20) + 1, 4 };
constexpr int sharedReaders = 3;
constexpr int minimumPasses = 3;
constexpr int writtenFiles = 24;

// What the readers found wrong, for the test's thread to report.
class Findings {
public:
    void add(std::string text)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_texts.push_back(std::move(text));
    }
    std::vector<std::string> texts()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_texts;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_texts;
};

// One pass over the file, in reads of chunk bytes, after its pages left the
// kernel's cache; compares sizes, contents and the stat seen on the way.
void readPass(const std::filesystem::path& path, const std::vector<std::uint8_t>& expected, std::size_t chunk,
              Findings& findings)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        findings.add(path.string() + ": open failed");
        return;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    struct stat status {};
    if (::fstat(fd, &status) != 0 || std::size_t(status.st_size) != expected.size())
        findings.add(path.string() + ": size " + std::to_string(status.st_size));
    std::vector<std::uint8_t> buffer(chunk);
    std::size_t offset = 0;
    while (true) {
        const ssize_t got = ::pread(fd, buffer.data(), chunk, off_t(offset));
        if (got < 0) {
            findings.add(path.string() + ": read failed at " + std::to_string(offset));
            break;
        }
        if (got == 0)
            break;
        if (offset + std::size_t(got) > expected.size()
            || !std::equal(buffer.begin(), buffer.begin() + got, expected.begin() + std::ptrdiff_t(offset))) {
            findings.add(path.string() + ": wrong bytes at " + std::to_string(offset));
            break;
        }
        offset += std::size_t(got);
    }
    if (offset != expected.size())
        findings.add(path.string() + ": read " + std::to_string(offset) + " bytes");
    ::close(fd);
}
} // namespace

TEST_F(FuseVolumeTest, ReadersSideBySideWithAWriterReadWhatWasWritten)
{
    std::vector<std::vector<std::uint8_t>> ownContents;
    for (const ReadFile& file : ownFiles) {
        ownContents.push_back(patternBytes(file.bytes, file.seed));
        writeFile(*this / file.name, ownContents.back());
    }
    const std::vector<std::uint8_t> sharedContents = patternBytes(sharedFile.bytes, sharedFile.seed);
    writeFile(*this / sharedFile.name, sharedContents);
    std::filesystem::create_directory(*this / "neu");
    auto written = [](int index) { return patternBytes(std::size_t(40000 + 37000 * index), 100 + unsigned(index)); };

    Findings findings;
    std::atomic<bool> writing = true;
    std::vector<std::thread> readers;
    auto reader = [&](std::filesystem::path path, const std::vector<std::uint8_t>* expected, std::size_t chunk) {
        return std::thread([&, path, expected, chunk] {
            for (int pass = 0; pass < minimumPasses || writing; ++pass)
                readPass(path, *expected, chunk, findings);
        });
    };
    for (std::size_t index = 0; index < std::size(ownFiles); ++index)
        readers.push_back(reader(*this / ownFiles[index].name, &ownContents[index], 1 << 20));
    for (int index = 0; index < sharedReaders; ++index)
        readers.push_back(reader(*this / sharedFile.name, &sharedContents, index == 0 ? 1 << 20 : 65536 + 4096 * index));

    // Every third file is renamed and every fourth removed, one in eight gets an attribute.
    for (int index = 0; index < writtenFiles; ++index) {
        const std::filesystem::path path = *this / "neu" / ("datei-" + std::to_string(index));
        writeFile(path, written(index));
        if (index % 8 == 0) {
            EXPECT_EQ(::setxattr(path.c_str(), "user.nummer", "acht", 4, 0), 0) << path;
        }
        if (index % 3 == 0)
            std::filesystem::rename(path, *this / ("umbenannt-" + std::to_string(index)));
        else if (index % 4 == 0)
            std::filesystem::remove(path);
    }
    writing = false;
    for (std::thread& thread : readers)
        thread.join();
    for (const std::string& text : findings.texts())
        ADD_FAILURE() << text;

    auto checkEverything = [&] {
        for (std::size_t index = 0; index < std::size(ownFiles); ++index) {
            EXPECT_EQ(readFile(*this / ownFiles[index].name), ownContents[index]) << ownFiles[index].name;
        }
        EXPECT_EQ(readFile(*this / sharedFile.name), sharedContents);
        for (int index = 0; index < writtenFiles; ++index) {
            const std::filesystem::path renamed = *this / ("umbenannt-" + std::to_string(index));
            const std::filesystem::path kept = *this / "neu" / ("datei-" + std::to_string(index));
            const bool removed = index % 3 != 0 && index % 4 == 0;
            EXPECT_EQ(std::filesystem::exists(kept), index % 3 != 0 && !removed) << kept;
            EXPECT_EQ(std::filesystem::exists(renamed), index % 3 == 0) << renamed;
            const std::filesystem::path path = index % 3 == 0 ? renamed : kept;
            if (removed)
                continue;
            EXPECT_EQ(readFile(path), written(index)) << path;
            char value[8] = {};
            EXPECT_EQ(::getxattr(path.c_str(), "user.nummer", value, sizeof value), index % 8 == 0 ? 4 : -1) << path;
        }
    };
    checkEverything();
    unmountAndCheck();
    remount();
    checkEverything();
}
