#include "tests/tools/WrittenVolume.h"

#include <fstream>
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

#include "extension/device/FileDevice.h"
#include "extension/ntfs/NTFSVolume.h"
#include "tests/fixtures/RunCommand.h"
#include "tests/fixtures/ScopedMount.h"
using namespace brelvaro::check;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace writetest {

void makeFreshVolume(const std::filesystem::path& image, int clusterSize, std::uint64_t sizeBytes)
{
    {
        // Truncating first makes resize_file grow the file from zero bytes, so nothing of an
        // earlier image at this path survives. The block closes the stream before the resize.
        std::ofstream create(image, std::ios::binary | std::ios::trunc);
    }
    std::filesystem::resize_file(image, sizeBytes);
    CommandResult made = runCommand("mkntfs -F -q -Q -s 512 -c " + std::to_string(clusterSize) + " -L Schreiben "
                                    + shellQuoted(image.string()) + " 2>&1");
    if (made.exitStatus != 0)
        throw std::runtime_error("mkntfs failed: " + made.output);
}

Tree treeSeenByNtfs3g(const std::filesystem::path& image)
{
    ScopedMount mount(image, "ro");
    Tree tree;
    // The extra one drops the separator: for a mount at /tmp/m the length is 7, and /tmp/m/a/b
    // becomes a/b.
    const std::size_t rootLength = mount.path().string().size() + 1;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(mount.path()))
        tree.insert(entry.path().string().substr(rootLength));
    return tree;
}

std::string treeDifference(const Tree& expected, const Tree& actual)
{
    constexpr int shown = 10;
    std::string missing, extra;
    int missingCount = 0, extraCount = 0;
    // The counter moves only for absent paths and runs on past the limit: 12 missing paths give
    // "12 missing" but ten lines.
    for (const std::string& path : expected)
        if (!actual.count(path) && missingCount++ < shown)
            missing += "\n  missing: " + path;
    for (const std::string& path : actual)
        if (!expected.count(path) && extraCount++ < shown)
            extra += "\n  extra:   " + path;
    if (missingCount == 0 && extraCount == 0)
        return "";
    return std::to_string(missingCount) + " missing, " + std::to_string(extraCount) + " extra" + missing + extra;
}

NtfsfixVerdict ntfsfixVerdict(const std::filesystem::path& image)
{
    CommandResult result = runCommand("ntfsfix -n " + shellQuoted(image.string()) + " 2>&1");
    return {result.exitStatus, result.output};
}

CheckResult checkImage(const std::filesystem::path& image)
{
    NTFSVolume volume(std::make_shared<FileDevice>(image.string(), false));
    return volume.check(false);
}

std::string batchQuoted(const std::string& path)
{
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

void expectPeersFindNothing(const std::filesystem::path& image)
{
    NtfsfixVerdict fix = ntfsfixVerdict(image);
    EXPECT_EQ(fix.exitStatus, 0) << fix.output;
    CheckResult check = checkImage(image);
    EXPECT_EQ(check.problems, std::vector<std::string>{});
    EXPECT_EQ(check.notes, std::vector<std::string>{});
}

} // namespace writetest
