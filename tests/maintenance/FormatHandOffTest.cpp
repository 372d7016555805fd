// The disk manager's format hand-off end to end: a request for a loop
// device, then mount.brelvaro of it. The driver formats while the mount
// comes up and answers in "format-ergebnis.txt"; an NTFS volume is then
// mounted, exFAT and FAT32 are not (the driver serves NTFS only) but pass
// their own checkers.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "tests/fixtures/NTFSFixture.h"
#include "tests/maintenance/MaintenanceFixture.h"
using namespace brelvaro::framework;

using namespace brelvaro::device;

namespace {
constexpr std::uint64_t imageBytes = 128 * 1024 * 1024;

std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// A loop device over an image, detached again when the object dies.
class ScopedLoop {
public:
    explicit ScopedLoop(const std::filesystem::path& image)
        : m_device(trimmed(runCommand("losetup -f --show " + shellQuoted(image.string()) + " 2>/dev/null").output))
    {
    }
    ~ScopedLoop()
    {
        if (!m_device.empty())
            runCommand("losetup -d " + shellQuoted(m_device) + " 2>/dev/null");
    }
    const std::string& device() const { return m_device; }

private:
    std::string m_device;
};

// A mount point of its own, unmounted and removed when the object dies.
class ScopedMountPoint {
public:
    ScopedMountPoint() : m_path(makeTempDirectory("brelvaro-handoff-mnt")) {}
    ~ScopedMountPoint()
    {
        if (isMounted()) {
            runCommand("umount " + shellQuoted(m_path.string()) + " 2>/dev/null || umount -l " +
                       shellQuoted(m_path.string()));
            // The daemon lets go of the device shortly after the unmount.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        std::filesystem::remove(m_path);
    }
    const std::filesystem::path& path() const { return m_path; }
    std::string fileSystemType() const
    {
        return trimmed(runCommand("findmnt -n -o FSTYPE " + shellQuoted(m_path.string())).output);
    }
    bool isMounted() const { return !fileSystemType().empty(); }

private:
    std::filesystem::path m_path;
};

struct HandOffCase {
    const char* name;
    const char* format;
    bool mounted;
    const char* peerCheck; // run on the device after the mount; exit 0 expected
    bool marker;           // the request alone claims the device
};

void PrintTo(const HandOffCase& row, std::ostream* out) { *out << row.name; }

const HandOffCase handOffCases[] = {
    {"ntfs", "ntfs", true, nullptr, true},
    {"ntfsWithoutMarker", "ntfs", true, nullptr, false},
    {"exfat", "exfat", false, "fsck.exfat -n ", true},
    {"fat32", "fat32", false, "fsck.fat -n ", false},
};

class FormatHandOff : public MaintenanceTest, public ::testing::WithParamInterface<HandOffCase> {};

TEST_P(FormatHandOff, FormattedDuringTheMount)
{
#ifndef MOUNT_BRELVARO
    GTEST_SKIP() << "mount.brelvaro is not built";
#else
    SKIP_WITHOUT_NTFS_TOOLS();
    const HandOffCase& row = GetParam();
    ScopedTempDir images("brelvaro-handoff");
    const std::filesystem::path image = images / "disk.img";
    std::ofstream(image).close();
    std::filesystem::resize_file(image, imageBytes);
    ScopedLoop loop(image);
    if (loop.device().empty())
        GTEST_SKIP() << "no loop device";
    const std::string bsd = std::filesystem::path(loop.device()).filename().string();

    if (row.marker)
        std::ofstream(file("treiber-aktiv")).close();
    writeRequest("format-auftrag.plist", {{"bsd", bsd},
                                          {"zeit", double(::time(nullptr))},
                                          {"bytes", std::uint64_t(imageBytes)},
                                          {"name", std::string("Daten")},
                                          {"format", std::string(row.format)}});
    ScopedMountPoint mountPoint;
    CommandResult mount = runCommand("BRELVARO_CONTAINER=" + shellQuoted(container().string()) + " " +
                                     MOUNT_BRELVARO + " --auto " + loop.device() + " " +
                                     shellQuoted(mountPoint.path().string()) + " 2>&1");

    EXPECT_EQ(readText(file("format-ergebnis.txt")), "ok");
    EXPECT_FALSE(std::filesystem::exists(file("format-auftrag.plist")));
    if (row.mounted) {
        EXPECT_EQ(mount.exitStatus, 0) << mount.output;
        // Root mounts a device node as fuseblk.
        EXPECT_EQ(mountPoint.fileSystemType(), "fuseblk.brelvaro");
        EXPECT_TRUE(std::filesystem::is_directory(mountPoint.path()));
    } else {
        EXPECT_NE(mount.exitStatus, 0) << mount.output;
        EXPECT_FALSE(mountPoint.isMounted());
        CommandResult peer = runCommand(std::string(row.peerCheck) + loop.device() + " 2>&1");
        EXPECT_EQ(peer.exitStatus, 0) << peer.output;
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatHandOff, ::testing::ValuesIn(handOffCases));

// Only the disk manager's automatic mounts carry out its requests: a mount
// the user asked for mounts the volume as it is, marker or not.
TEST_F(MaintenanceTest, ExplicitMountCarriesOutNoRequest)
{
#ifndef MOUNT_BRELVARO
    GTEST_SKIP() << "mount.brelvaro is not built";
#else
    SKIP_WITHOUT_NTFS_TOOLS();
    ScopedTempDir images("brelvaro-explicit");
    const std::filesystem::path image = images / "volume.img";
    std::ofstream(image).close();
    std::filesystem::resize_file(image, imageBytes);
    ASSERT_EQ(runCommand(std::string(MKFS_BRELVARO) + " -v Alt " + image.string()).exitStatus, 0);
    std::ofstream(file("treiber-aktiv")).close();
    writeRequest("format-auftrag.plist", {{"bsd", std::string("volume.img")},
                                          {"zeit", double(::time(nullptr))},
                                          {"bytes", std::uint64_t(imageBytes)},
                                          {"name", std::string("Daten")},
                                          {"format", std::string("fat32")}});
    {
        ScopedMountPoint mountPoint;
        CommandResult mount = runCommand("BRELVARO_CONTAINER=" + shellQuoted(container().string()) + " " +
                                         MOUNT_BRELVARO + " " + image.string() + " " +
                                         shellQuoted(mountPoint.path().string()) + " 2>&1");
        EXPECT_EQ(mount.exitStatus, 0) << mount.output;
        EXPECT_EQ(mountPoint.fileSystemType(), "fuse.brelvaro");
    }
    EXPECT_TRUE(std::filesystem::exists(file("format-auftrag.plist")));
    EXPECT_FALSE(std::filesystem::exists(file("format-ergebnis.txt")));
    EXPECT_NE(runCommand("ntfsinfo -m " + image.string()).output.find("Volume Name: Alt\n"), std::string::npos);
#endif
}
} // namespace
