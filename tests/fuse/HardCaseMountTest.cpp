// The driver beside ntfs-3g on the hard cases ntfs-3g makes (named streams in
// extension records, a file in thousands of runs, a large directory,
// compressed files): both mounts show the same tree, the same bytes in every
// file and the same streams.
#include <fstream>
#include <iterator>
#include <map>
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include "tests/fixtures/NTFSFixture.h"
#include "tests/fuse/BrelvaroMount.h"

namespace {
// What one mount shows for one path. Contents stay empty for a directory, while streams are
// gathered for directories as well as files.
struct Item {
    bool directory = false;
    std::string contents;
    std::map<std::string, std::string> streams;   // user.NAME -> value
    bool operator==(const Item&) const = default;
};

// A file that cannot be opened yields an empty string instead of an exception, so the walk goes on
// and the difference appears when the trees are compared.
std::string fileContents(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

std::map<std::string, std::string> userAttributes(const std::filesystem::path& path)
{
    std::map<std::string, std::string> values;
    // The l forms look at the item itself, not at the target of a symbolic link. This first call
    // only asks for the length; no names and an error both give an empty map.
    ssize_t length = ::llistxattr(path.c_str(), nullptr, 0);
    if (length <= 0)
        return values;
    std::string names(std::size_t(length), '\0');
    length = ::llistxattr(path.c_str(), names.data(), names.size());
    names.resize(std::size_t(std::max<ssize_t>(length, 0)));
    // The names lie back to back, each ended by a zero, and the step relies on that last zero. For
    // "user.a" and "user.b", 14 bytes in all, at is 0, then 6 + 1 = 7, then 13 + 1 = 14, which
    // ends the loop.
    for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
        std::string name = names.c_str() + at;
        // Names of other namespaces are not streams and stay out of the comparison.
        if (name.rfind("user.", 0) != 0)
            continue;
        ssize_t size = ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
        std::string value(std::size_t(std::max<ssize_t>(size, 0)), '\0');
        size = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        // Cuts the value to what the second call really delivered; a failure leaves it empty.
        value.resize(std::size_t(std::max<ssize_t>(size, 0)));
        values[name] = value;
    }
    return values;
}

// Every item under root by its relative path, the root itself as "".
std::map<std::string, Item> tree(const std::filesystem::path& root)
{
    std::map<std::string, Item> items;
    // The iterator starts with the children of root, so the root and its own streams are added by
    // hand.
    items[""] = { true, "", userAttributes(root) };
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        Item item;
        item.directory = entry.is_directory();
        if (!item.directory)
            item.contents = fileContents(entry.path());
        item.streams = userAttributes(entry.path());
        // Relative keys make the same item match under two different mount points.
        items[std::filesystem::relative(entry.path(), root).string()] = std::move(item);
    }
    return items;
}

class HardCaseMountTest : public ::testing::TestWithParam<HardCaseAt> {};

TEST_P(HardCaseMountTest, DriverShowsWhatNtfs3gShows)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    SKIP_WITHOUT_FUSE();
    const NTFSFixture& fixture = hardFixture(GetParam().hardCase, GetParam().clusterSize);
    ScopedTempDir temp("brelvaro-hard", privateTempParent());
    // Each driver gets its own copy of the image, so both can be mounted at the same time and the
    // fixture itself stays out of their reach.
    BrelvaroMount ours(copyOfImage(fixture, temp / "ours.img"), "ro");
    ScopedMount peer(copyOfImage(fixture, temp / "peer.img"), "ro,streams_interface=xattr");
    std::map<std::string, Item> expected = tree(peer.path());
    std::map<std::string, Item> shown = tree(ours.path());
    // The loop below looks up each expected path, so together with equal sizes it also rules out
    // extra paths in the driver's tree.
    EXPECT_EQ(shown.size(), expected.size());
    std::size_t streams = 0;
    for (const auto& [path, item] : expected) {
        auto found = shown.find(path);
        // A missing path is recorded and skipped, so the remaining paths are still compared in the
        // same run.
        if (found == shown.end()) {
            ADD_FAILURE() << "missing through the driver: " << path;
            continue;
        }
        EXPECT_EQ(found->second.directory, item.directory) << path;
        // EXPECT_TRUE on the comparison keeps whole file contents out of the failure message; the
        // two sizes are printed instead.
        EXPECT_TRUE(found->second.contents == item.contents) << path << ": " << found->second.contents.size()
                                                            << " bytes, ntfs-3g reads " << item.contents.size();
        EXPECT_TRUE(found->second.streams == item.streams) << path << ": " << found->second.streams.size()
                                                          << " streams, ntfs-3g shows " << item.streams.size();
        streams += item.streams.size();
    }
    // Two mounts that both showed too little would agree, so the totals are also held against the
    // fixture's own lists. The file count is only a lower bound because the tree holds at least
    // the root besides the files.
    EXPECT_EQ(streams, fixture.streams.size());
    EXPECT_GE(expected.size(), fixture.files.size());
}

INSTANTIATE_TEST_SUITE_P(HardCases, HardCaseMountTest,
                         ::testing::Values(HardCaseAt{"manyStreams", HardCase::manyStreams, 4096},
                                           HardCaseAt{"fragmented", HardCase::fragmented, 4096},
                                           HardCaseAt{"largeDirectory", HardCase::largeDirectory, 4096},
                                           HardCaseAt{"compressed512", HardCase::compressed, 512},
                                           HardCaseAt{"compressed4096", HardCase::compressed, 4096}),
                         [](const ::testing::TestParamInfo<HardCaseAt>& info) { return std::string(info.param.name); });
} // namespace
