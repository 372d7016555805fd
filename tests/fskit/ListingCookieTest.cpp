#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "DriverHarness.h"
#include "NTFSFixture.h"
#include "fskit/DirectoryListing.h"

namespace {
DirEntry entry(std::string name, std::uint64_t record)
{
    DirEntry e;
    e.name = std::move(name);
    e.recordNumber = record;
    return e;
}

TEST(DirectoryListing, EveryNameOfARecordGetsACookieOfItsOwn)
{
    std::vector<ListedEntry> listed = listedEntries(
        {entry("zweit", 70), entry(".", 5), entry("$MFT", 0), entry("erst", 70), entry("dritt", 71), entry("x", 64)});
    std::vector<std::string> names;
    for (const ListedEntry& e : listed)
        names.push_back(e.entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{"x", "zweit", "erst", "dritt"}));
    EXPECT_EQ(resumePosition(listed, firstEntryCookie), 0u);
    for (std::size_t i = 0; i < listed.size(); ++i)
        EXPECT_EQ(resumePosition(listed, listed[i].nextCookie), i + 1);
}

// Both names of a hard link made by ntfs-3g live in one directory.
TEST(HardLinkListing, ResumesBetweenTwoNamesOfOneRecord)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    const NTFSFixture& fixture = ntfsFixture(4096);
    std::ifstream in(fixture.image, std::ios::binary);
    std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TestContainer container;
    MountedVolume mounted(std::make_shared<MemoryResource>(std::move(image)));
    FSItemRef links = mounted.lookup(mounted.root, "links").item;
    ASSERT_TRUE(links);

    Listing whole = mounted.list(links, 0, false);
    std::vector<std::string> expected;
    for (const PackedEntry& e : whole.entries)
        expected.push_back(e.name);
    ASSERT_EQ(std::count(expected.begin(), expected.end(), "original.txt"), 1);
    ASSERT_EQ(std::count(expected.begin(), expected.end(), "second-name.txt"), 1);

    for (std::size_t k = 1; k <= expected.size(); ++k) {
        std::vector<std::string> stepped;
        std::uint64_t cookie = 0;
        for (int calls = 0; calls < 100; ++calls) {
            Listing step = mounted.list(links, cookie, false, k);
            if (step.entries.empty())
                break;
            for (const PackedEntry& e : step.entries)
                stepped.push_back(e.name);
            cookie = step.entries.back().nextCookie;
        }
        EXPECT_EQ(stepped, expected) << "k = " << k;
    }
}
} // namespace

namespace {
TEST(ListingPaging, ALaterPageSeesNamesAddedAndRemovedSinceTheFirst)
{
    TestContainer container;
    MountedVolume mounted;
    mounted.file("a");
    mounted.file("b");
    Listing first = mounted.list(mounted.root, 0, false);
    std::uint64_t cookie = 0;
    for (const PackedEntry& e : first.entries)
        if (e.name == "a")
            cookie = e.nextCookie;
    ASSERT_NE(cookie, 0u);
    mounted.file("c");
    ASSERT_EQ(mounted.remove(mounted.root, "b"), 0);

    std::vector<std::string> rest;
    for (const PackedEntry& e : mounted.list(mounted.root, cookie, false).entries)
        rest.push_back(e.name);
    EXPECT_EQ(rest, std::vector<std::string>{"c"});
}
} // namespace
