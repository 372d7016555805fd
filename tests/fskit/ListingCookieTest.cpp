/*
 * Checks that a directory listing can be broken off after an entry and taken up again behind it.
 * Cookies are first tested alone, packed and unpacked, then the bounded store that finds a name by
 * a number and a cookie. The later tests work on a mounted volume: they hand the nextCookie of an
 * entry back to list, with two names of one record and with changes between two pages. The last
 * one compares lookups in a directory with what was created, removed and renamed there.
 */
#include <fstream>
#include <iterator>
#include <map>

#include <gtest/gtest.h>

#include "extension/fskit/DirectoryListing.h"
#include "tests/fixtures/NTFSFixture.h"
#include "tests/fskit/DriverHarness.h"
using namespace brelvaro::framework;
using namespace brelvaro::fskit;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
TEST(ListingCookie, EveryNameOfARecordGetsACookieOfItsOwn)
{
    // Both cookies carry record 70, so only the hash of the name can tell them apart.
    const ListingCookie first = ListingCookie::of(70, u"erst"), second = ListingCookie::of(70, u"zweit");
    EXPECT_NE(first.pack(), second.pack());
    // 0x7FFFFFFFFFFF is 2^47 - 1, so the round trip is also tried with a record number that fills
    // 47 bits.
    for (const ListingCookie& cookie : {first, second, ListingCookie::of(0x7FFF'FFFF'FFFF, u"x")}) {
        EXPECT_GT(cookie.pack(), firstEntryCookie);
        std::optional<ListingCookie> back = ListingCookie::unpack(cookie.pack());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->record, cookie.record);
        EXPECT_EQ(back->nameHash, cookie.nameHash);
    }
    for (std::uint64_t beforeEntries : {0, 1, 2})
        EXPECT_FALSE(ListingCookie::unpack(beforeEntries));
}

TEST(ListingPositions, KeepsTheNamesOfTheLatestCookiesUpToItsCapacity)
{
    ListingPositions positions;
    // One note more than fits: cookies 3 to 3 + capacity, each with a name of its own, so exactly
    // the oldest, 3, has to give way.
    for (std::uint64_t cookie = 3; cookie < 3 + ListingPositions::capacity + 1; ++cookie)
        positions.note(5, cookie, u"n" + std::u16string(1, char16_t(cookie)));
    EXPECT_EQ(positions.find(5, 3), nullptr);
    // Cookie 4 was noted under 5; asked for under 6 it must not be found.
    EXPECT_EQ(positions.find(6, 4), nullptr);
    ASSERT_NE(positions.find(5, 4), nullptr);
    EXPECT_EQ(*positions.find(5, 4), u"n" + std::u16string(1, char16_t(4)));
    EXPECT_NE(positions.find(5, 3 + ListingPositions::capacity), nullptr);
}

// Both names of a hard link made by ntfs-3g live in one directory.
TEST(HardLinkListing, ResumesBetweenTwoNamesOfOneRecord)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    const NTFSFixture& fixture = ntfsFixture(4096);
    std::ifstream in(fixture.image, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. The mount works on this copy in memory, so the fixture's file stays as it was.
    std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TestContainer container;
    MountedVolume mounted(std::make_shared<MemoryResource>(std::move(image)));
    FSItemRef links = mounted.lookup(mounted.root, "links").item;
    ASSERT_TRUE(links);

    Listing whole = mounted.list(links, 0, false);
    std::vector<std::string> expected;
    for (const PackedEntry& e : whole.entries)
        expected.push_back(e.name);
    // The stepped listings are compared with this one alone, so a name it lost or doubled would go
    // unseen without these two counts.
    ASSERT_EQ(std::count(expected.begin(), expected.end(), "original.txt"), 1);
    ASSERT_EQ(std::count(expected.begin(), expected.end(), "second-name.txt"), 1);

    // At k = 1 a break falls between every two neighbours, the two names of the one record
    // included.
    for (std::size_t k = 1; k <= expected.size(); ++k) {
        std::vector<std::string> stepped;
        std::uint64_t cookie = 0;
        // The bound ends the loop if a cookie fails to advance; the repeated names then fail the
        // comparison. At k = 1 it leaves room for 100 entries.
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
    // Cookie 0 starts a listing from the beginning, which would bring the dots and "a" back.
    ASSERT_NE(cookie, 0u);
    mounted.file("c");
    ASSERT_EQ(mounted.remove(mounted.root, "b"), 0);

    std::vector<std::string> rest;
    for (const PackedEntry& e : mounted.list(mounted.root, cookie, false).entries)
        rest.push_back(e.name);
    EXPECT_EQ(rest, std::vector<std::string>{"c"});
}
} // namespace

namespace {
// Past a few dozen lookups in one directory its kept listing answers them;
// the answers stay those of the index search across writes.
TEST(ListedLookup, AnswersAsTheIndexDoesBeforeAndAfterWrites)
{
    TestContainer container;
    MountedVolume mounted;
    FSItemRef directory = mounted.create(mounted.root, "d", FSItemType::directory).item;
    ASSERT_TRUE(directory);
    std::map<std::string, FSItemRef> items;
    for (int i = 0; i < 40; ++i) {
        std::string name = "f" + std::to_string(i);
        items[name] = mounted.create(directory, name).item;
        ASSERT_TRUE(items[name]) << name;
    }
    // Two rounds over 40 names make 80 lookups per call, enough to get past the first few dozen. A
    // failed ASSERT leaves this lambda only, not the test.
    auto expectAll = [&](const std::string& when) {
        for (int round = 0; round < 2; ++round)
            for (const auto& [name, item] : items) {
                ItemAnswer found = mounted.lookup(directory, name);
                ASSERT_EQ(found.error, 0) << name << " " << when;
                EXPECT_EQ(found.item, item) << name << " " << when;
                EXPECT_EQ(found.name, name) << when;
            }
    };
    expectAll("after the creates");
    EXPECT_EQ(mounted.lookup(directory, "F7").name, "f7");
    // Asked for while absent: f40 is created further down, and the next expectAll must find it in
    // spite of this answer.
    EXPECT_EQ(mounted.lookup(directory, "f40").error, ENOENT);

    ASSERT_EQ(mounted.remove(directory, "f3"), 0);
    ASSERT_EQ(mounted.rename(directory, "f4", directory, "g4"), 0);
    // A rename keeps the item, so g4 must answer with the very reference f4 had, copied before f4
    // is erased.
    items["g4"] = items["f4"];
    items.erase("f3");
    items.erase("f4");
    items["f40"] = mounted.create(directory, "f40").item;
    expectAll("after remove, rename and create");
    EXPECT_EQ(mounted.lookup(directory, "f3").error, ENOENT);
    EXPECT_EQ(mounted.lookup(directory, "f4").error, ENOENT);

    // A listing with attributes leaves the same items to its lookups.
    Listing listed = mounted.list(directory, 0, true);
    ASSERT_EQ(listed.error, 0);
    // The count comes first because operator[] would add an empty reference for a name the map
    // lacks.
    for (const PackedEntry& e : listed.entries)
        if (items.count(e.name)) {
            EXPECT_TRUE(e.hasAttributes) << e.name;
            EXPECT_EQ(mounted.lookup(directory, e.name).item, items[e.name]) << e.name;
        }
    expectAll("after a listing");
}
} // namespace
