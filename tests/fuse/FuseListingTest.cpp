// Listings of a big directory through the kernel: the same names as the
// engine and ntfs-3g list, each once while names come and go between two
// getdents calls, and seekdir back to an offset handed out long before.
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "extension/device/FileDevice.h"
#include "extension/ntfs/NTFSVolume.h"
#include "tests/fixtures/ScopedMount.h"
#include "tests/fixtures/ScopedTempDir.h"
#include "tests/fuse/BrelvaroMount.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
constexpr std::size_t nameCount = 30000;

std::string nameFor(std::size_t n) { return (n % 7 == 0 ? "Größe-" : "name-") + std::to_string(n); }

// The names of one directory as getdents64 hands them out, with their offsets.
struct Dirent {
    std::string name;
    off_t offset;
};

// One getdents64 call into a buffer of that many bytes; empty at the end.
std::vector<Dirent> getdents(int descriptor, std::size_t bufferBytes)
{
    std::vector<char> buffer(bufferBytes);
    long got = ::syscall(SYS_getdents64, descriptor, buffer.data(), buffer.size());
    EXPECT_GE(got, 0) << std::strerror(errno);
    std::vector<Dirent> entries;
    for (long at = 0; at < got;) {
        const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
        entries.push_back({entry->d_name, entry->d_off});
        at += entry->d_reclen;
    }
    return entries;
}

class FuseListingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_FUSE();
        makeNTFSImage(image(), 256 << 20);
        // Made by the engine directly: tens of thousands of creates through
        // the kernel would take the test's time.
        NTFSVolume volume(std::make_shared<FileDevice>(image().string(), true));
        volume.prepareForWriting();
        const FileReference directory = volume.create(NTFSVolume::rootRecord, "many", true);
        for (std::size_t n = 0; n < nameCount; ++n)
            volume.create(directory, nameFor(n), false);
    }
    std::filesystem::path image() const { return m_temp / "volume.img"; }

    ScopedTempDir m_temp{"brelvaro-listing"};
};

TEST_F(FuseListingTest, ABigDirectoryListsAsTheEngineAndNtfs3gList)
{
    std::vector<std::string> engine;
    {
        NTFSVolume volume(std::make_shared<FileDevice>(image().string(), false));
        for (const DirEntry& entry : volume.list(volume.lookup("many"), false))
            if (isListed(entry))
                engine.push_back(entry.name);
    }
    ASSERT_EQ(engine.size(), nameCount);

    std::vector<std::string> driver;
    {
        BrelvaroMount mounted(image(), "ro");
        for (const auto& entry : std::filesystem::directory_iterator(mounted / "many"))
            driver.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(driver, engine);

    std::multiset<std::string> peer;
    ScopedMount ntfs3g(image(), "ro");
    for (const auto& entry : std::filesystem::directory_iterator(ntfs3g / "many"))
        peer.insert(entry.path().filename().string());
    EXPECT_EQ(peer, std::multiset<std::string>(engine.begin(), engine.end()));
}

TEST_F(FuseListingTest, NamesThatStayAreListedOnceWhileOthersComeAndGo)
{
    BrelvaroMount mounted(image());
    const std::filesystem::path many = mounted / "many";
    int descriptor = ::open(many.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(descriptor, 0);
    std::map<std::string, int> seen;
    std::set<std::string> removed, added;
    std::size_t nextGone = nameCount - 1;
    for (std::size_t call = 0;; ++call) {
        std::vector<Dirent> page = getdents(descriptor, 512);
        if (page.empty())
            break;
        for (const Dirent& entry : page)
            ++seen[entry.name];
        // Between two calls: the name the next call resumes after goes, and
        // so does one still to come; a new name comes.
        auto removeName = [&](const std::string& name) {
            ASSERT_EQ(::unlink((many / name).c_str()), 0) << name << ": " << std::strerror(errno);
            removed.insert(name);
        };
        const std::string last = page.back().name;
        if (last != "." && last != ".." && !added.count(last) && !removed.count(last))
            removeName(last);
        for (; nextGone > 0; --nextGone)
            if (!seen.count(nameFor(nextGone)) && !removed.count(nameFor(nextGone))) {
                removeName(nameFor(nextGone--));
                break;
            }
        const std::string fresh = "neu-" + std::to_string(call);
        ASSERT_EQ(::close(::open((many / fresh).c_str(), O_CREAT | O_WRONLY, 0644)), 0);
        added.insert(fresh);
    }
    ::close(descriptor);
    ASSERT_GT(removed.size(), 100u);
    for (const auto& [name, times] : seen)
        EXPECT_EQ(times, 1) << name;
    for (std::size_t n = 0; n < nameCount; ++n) {
        if (!removed.count(nameFor(n))) {
            EXPECT_EQ(seen.count(nameFor(n)), 1u) << nameFor(n);
        }
    }
    EXPECT_EQ(seen.count("."), 1u);
    EXPECT_EQ(seen.count(".."), 1u);
}

TEST_F(FuseListingTest, SeekdirGoesBackToAnOffsetHandedOutLongBeforeAndRewinddirToTheStart)
{
    BrelvaroMount mounted(image(), "ro");
    DIR* directory = ::opendir((mounted / "many").c_str());
    ASSERT_NE(directory, nullptr);
    std::vector<std::string> all;
    std::vector<long> positions;
    while (dirent* entry = ::readdir(directory)) {
        all.push_back(entry->d_name);
        positions.push_back(::telldir(directory));
    }
    ASSERT_EQ(all.size(), nameCount + 2);
    // The whole directory was listed since: far more offsets than a listing keeps.
    for (std::size_t at : {std::size_t(1000), std::size_t(20000), all.size() - 2, std::size_t(0)}) {
        ::seekdir(directory, positions[at]);
        for (std::size_t k = at + 1; k < std::min(all.size(), at + 4); ++k) {
            dirent* again = ::readdir(directory);
            ASSERT_NE(again, nullptr) << "after " << all[at];
            EXPECT_EQ(again->d_name, all[k]) << "after " << all[at];
        }
    }
    ::seekdir(directory, positions.back());
    EXPECT_EQ(::readdir(directory), nullptr);
    ::rewinddir(directory);
    std::size_t again = 0;
    for (dirent* entry = ::readdir(directory); entry; entry = ::readdir(directory))
        EXPECT_EQ(entry->d_name, all[again++]);
    EXPECT_EQ(again, all.size());
    ::closedir(directory);
}
} // namespace
