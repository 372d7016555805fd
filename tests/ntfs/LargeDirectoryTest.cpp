// Directories that grow to many names keep the run list of their index
// space small enough for their record: names go in batches, the directories
// taking turns, until each holds its count; every name is then found, the
// listing holds them all, and ntfs-3g lists the same.
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "extension/device/FileDevice.h"
#include "extension/device/Unicode.h"
#include "extension/ntfs/DirIndex.h"
#include "tests/fixtures/RunCommand.h"
#include "tests/ntfs/IndexBuilder.h"
#include "tests/ntfs/WritableVolume.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
// The label goes into both the image's file name and the test's name, so it must differ between
// cases and hold nothing but letters, digits and underscores, as GoogleTest asks of parameter
// names.
struct Case {
    const char* label;
    std::size_t directories;
    std::size_t namesEach;
};

// Numbers are not padded, so f10 sorts before f2 and a later batch lands between earlier names
// instead of at the end of the index. The leading f is what the grep over the ntfsls output
// counts.
std::u16string nameFor(std::size_t n)
{
    return u"f" + utf16FromUTF8(std::to_string(n));
}

class LargeDirectory : public ::testing::TestWithParam<Case> {};

TEST_P(LargeDirectory, HoldsEveryName)
{
    SKIP_WITHOUT_MKNTFS();
    const Case& c = GetParam();
    const std::filesystem::path image = std::filesystem::temp_directory_path()
        / ("largedirectory-" + std::to_string(::getpid()) + "-" + c.label + ".img");
    std::filesystem::remove(image);
    { std::ofstream(image).close(); }
    // mkntfs formats the file at its present size, so the empty file is grown first, here to
    // 536,870,912 bytes.
    std::filesystem::resize_file(image, std::uintmax_t(512) << 20);
    ASSERT_EQ(runCommand("mkntfs -F -Q -q " + shellQuoted(image.string()) + " >/dev/null 2>&1").exitStatus, 0);

    std::vector<FileReference> directories;
    FileReference target;
    {
        // This volume is gone at the end of the block, so the checks further down open the image
        // anew.
        std::unique_ptr<NTFSVolume> volume = preparedVolume(std::make_shared<FileDevice>(image.string(), true));
        const FileReference root = 5;
        target = volume->create(root, "target", false);
        for (std::size_t d = 0; d < c.directories; ++d)
            directories.push_back(volume->create(root, "d" + std::to_string(d), true));
        // With 60,000 names each, four directories take 60 turns of 1,000, so their index space
        // grows interleaved.
        constexpr std::size_t batch = 1000;
        for (std::size_t first = 0; first < c.namesEach; first += batch)
            for (const FileReference& directory : directories) {
                // Each turn opens the index again and commits once, after its whole batch. Every
                // name refers to the one target file, so no further file records are needed.
                ASSERT_NO_THROW({
                    DirIndex index(*volume, directory.record);
                    for (std::size_t n = first; n < std::min(c.namesEach, first + batch); ++n)
                        index.insert(fileNameKey(nameFor(n), directory.record, 0), target.pack());
                    index.commit();
                }) << "after " << first << " names each";
            }
    }

    std::unique_ptr<NTFSVolume> volume = std::make_unique<NTFSVolume>(std::make_shared<FileDevice>(image.string(), false));
    for (std::size_t d = 0; d < c.directories; ++d) {
        EXPECT_EQ(volume->list(directories[d].record, false).size(), c.namesEach);
        DirIndex index(*volume, directories[d].record);
        // Steps of 997 probe 201 of 200,000 names, at a different place in each batch of 1,000.
        for (std::size_t n = 0; n < c.namesEach; n += 997)
            EXPECT_TRUE(index.find(nameFor(n))) << nameFor(n).size();
        // Error output is merged in, but grep counts just the lines that start with f.
        CommandResult listed = runCommand("ntfsls -f " + shellQuoted(image.string()) + " -p /d" + std::to_string(d)
                                          + " 2>&1 | grep -c '^f'");
        EXPECT_EQ(std::stoul(listed.output), c.namesEach) << "ntfsls /d" << d;
    }
    EXPECT_TRUE(ntfsfixClean(image));
    std::filesystem::remove(image);
}

INSTANTIATE_TEST_SUITE_P(Names, LargeDirectory,
                         ::testing::Values(Case{"one", 1, 200000}, Case{"four", 4, 60000}),
                         [](const auto& info) { return std::string(info.param.label); });
} // namespace
