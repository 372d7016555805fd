// The driver's own mark that it has a volume open for writing: it comes with
// the first write, goes with a clean unmount, and a mount that finds it
// left behind by a killed driver mends what the killed session left.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "extension/device/FileDevice.h"
#include "extension/ntfs/NTFSVolume.h"
#include "tests/fixtures/RunCommand.h"
#include "tests/fuse/FuseVolumeTest.h"
#include "tests/fuse/PeerChecks.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
bool driverMarked(const std::filesystem::path& image)
{
    NTFSVolume volume(std::make_shared<FileDevice>(image.string(), false));
    return volume.driverMarkOnDisk();
}

// ntfsfix -n and ntfsresize --info --force accept the image: the mark is
// nothing they look at.
::testing::AssertionResult peersAccept(const std::filesystem::path& image)
{
    CommandResult fixed = runCommand("ntfsfix -n " + shellQuoted(image.string()) + " 2>&1");
    if (fixed.exitStatus != 0 || fixed.output.find("FAILED") != std::string::npos)
        return ::testing::AssertionFailure() << "ntfsfix -n:\n" << fixed.output;
    CommandResult resize = runCommand("ntfsresize --info --force " + shellQuoted(image.string()) + " 2>&1");
    if (resize.exitStatus != 0)
        return ::testing::AssertionFailure() << "ntfsresize --info --force:\n" << resize.output;
    return ::testing::AssertionSuccess();
}

constexpr const char* uncleanNotice = "Nicht sauber ausgehängt";

TEST_F(FuseVolumeTest, TheDriversMarkComesWithTheFirstWriteAndGoesWithACleanUnmount)
{
    for (const auto& entry : std::filesystem::directory_iterator(mounted().path()))
        (void)entry;
    EXPECT_FALSE(driverMarked(image())) << "marked before anything was written";

    writeFile(*this / "erste", patternBytes(5000, 1));
    EXPECT_TRUE(driverMarked(image()));
    // The peers refuse an image in use: they judge a copy.
    const std::filesystem::path copy = image().string() + ".kopie";
    std::filesystem::copy_file(image(), copy);
    EXPECT_TRUE(peersAccept(copy));
    std::filesystem::remove(copy);

    unmountAndCheck();
    EXPECT_FALSE(driverMarked(image()));
    remount();
    EXPECT_EQ(mounted().log().find(uncleanNotice), std::string::npos) << mounted().log();
    EXPECT_EQ(readFile(*this / "erste"), patternBytes(5000, 1));
}

TEST_F(FuseVolumeTest, AMountAfterTheDriverWasKilledMendsWhatTheSessionLeftAndSaysSo)
{
    std::map<std::string, std::vector<std::uint8_t>> kept;
    for (unsigned i = 0; i < 30; ++i) {
        const std::string name = "datei-" + std::to_string(i);
        writeFile(*this / name, patternBytes(20000 + i * 4099, i));
        if (i % 3 == 0)
            std::filesystem::remove(*this / name);
        else
            kept[name] = patternBytes(20000 + i * 4099, i);
    }
    // Killed in the middle of work: a file open and being written, and one
    // removed while open, whose record and clusters only its last close
    // would have given back: lost space of the session itself.
    int open = ::open((*this / "offen").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(open, 0);
    const std::vector<std::uint8_t> partial = patternBytes(300000, 99);
    ASSERT_EQ(::write(open, partial.data(), partial.size()), ssize_t(partial.size()));
    int removed = ::open((*this / "entfernt").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(removed, 0);
    ASSERT_EQ(::write(removed, partial.data(), partial.size()), ssize_t(partial.size()));
    ASSERT_EQ(::unlink((*this / "entfernt").c_str()), 0);
    mounted().killHost();
    ::close(open);
    ::close(removed);
    EXPECT_TRUE(driverMarked(image()));
    EXPECT_TRUE(peersAccept(image()));

    // What a cut between the bitmap write and the record write of an
    // allocation leaves: clusters marked used that nothing claims.
    std::uint64_t lost = 0;
    {
        NTFSVolume volume(std::make_shared<FileDevice>(image().string(), true));
        volume.prepareForWriting();
        for (const ClusterPiece& piece : volume.clusters().allocate(37, 0, true))
            lost += piece.length;
        volume.flush();
    }
    CommandResult before = runCommand(std::string(KELMSCAN_TOOL) + " check " + shellQuoted(image().string()) + " 2>&1");
    EXPECT_EQ(before.exitStatus, 4) << before.output;

    remount();
    const std::string log = mounted().log();
    EXPECT_NE(log.find(std::string(uncleanNotice) + ": repariert: " + std::to_string(lost) +
                       " Cluster ohne Eintrag freigegeben"),
              std::string::npos)
        << log;
    // As kelmscan repair does, what the removed file held is kept, not freed.
    EXPECT_NE(log.find(" ohne Ordner als /Gefundenes/found.000 aufbewahrt"), std::string::npos) << log;
    EXPECT_EQ(readFile(*this / "Gefundenes" / "found.000"), partial);
    for (const auto& [name, content] : kept)
        EXPECT_EQ(readFile(*this / name), content) << name;
    EXPECT_TRUE(std::filesystem::exists(*this / "offen"));

    unmountAndCheck();
    EXPECT_FALSE(driverMarked(image()));
    EXPECT_TRUE(peersAccept(image()));
    CommandResult after = runCommand(std::string(KELMSCAN_TOOL) + " check " + shellQuoted(image().string()) + " 2>&1");
    EXPECT_EQ(after.exitStatus, 0) << after.output;
    EXPECT_EQ(after.output.find("Hinweis: "), std::string::npos) << after.output;
}
} // namespace
