// brelvaro-mkfs -t ntfs run as a program, as a user would.
#include <filesystem>

#include <gtest/gtest.h>

#include "extension/device/ByteView.h"
#include "extension/device/FileDevice.h"
#include "extension/ntfs/NTFSVolume.h"
#include "tests/fixtures/NTFSFixture.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace fs = std::filesystem;

namespace {
// Runs the tool through a shell, so callers must quote paths themselves. Standard error is merged
// into the output, which lets the tests compare messages exactly, and with /dev/null as input a
// question meets end of file instead of blocking the test.
CommandResult mkfs(const std::string& arguments)
{
    return runCommand(shellQuoted(BRELVARO_MKFS_PATH) + " " + arguments + " 2>&1 < /dev/null");
}

TEST(NTFSMkfs, FormatsAnImageWithLabelSectorSizeAndHiddenSectors)
{
    ScopedTempDir dir("ntfs-mkfs");
    const std::string path = (dir / "neu.img").string();
    // The colon is in the label on purpose: the message and the volume name read back below must
    // both show „Daten2024“ without it.
    CommandResult run = mkfs("-t ntfs -F -L 'Daten:2024' --hidden-sectors 2048 --sector-size 4096 --size 64M " +
                             shellQuoted(path));
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(run.output, "„" + path + "“ ist jetzt NTFS mit der Bezeichnung „Daten2024“.\n");
    ASSERT_EQ(fs::file_size(path), 64u << 20);
    {
        auto device = std::make_shared<FileDevice>(path, false);
        const Bytes boot = device->read(0, 512);
        EXPECT_EQ(ByteView(boot).u16(11), 4096);
        EXPECT_EQ(ByteView(boot).u32(28), 2048u);
        NTFSVolume volume(device);
        EXPECT_EQ(volume.volumeName(), "Daten2024");
    }
    // Skipping this late keeps the checks above in force on machines without the NTFS tools.
    if (auto missing = missingNTFSTools())
        GTEST_SKIP() << *missing;
    CommandResult fix = runCommand("ntfsfix -n " + shellQuoted(path) + " 2>&1");
    EXPECT_EQ(fix.exitStatus, 0) << fix.output;

    // Asked again, the tool names what it finds.
    if (runCommand("command -v script").exitStatus != 0)
        GTEST_SKIP() << "script (util-linux) is not installed";
    // Without -F the tool asks first; script gives it a terminal and passes on the "n". The
    // command is quoted twice because two shells unpack it: the one behind runCommand and the one
    // script starts.
    CommandResult declined = runCommand("printf 'n\\n' | script -qec " +
                                        shellQuoted(shellQuoted(BRELVARO_MKFS_PATH) + " -t ntfs " + shellQuoted(path)) +
                                        " /dev/null");
    EXPECT_NE(declined.output.find("Enthält: NTFS „Daten2024“"), std::string::npos) << declined.output;
    EXPECT_NE(declined.output.find("als NTFS neu angelegt"), std::string::npos) << declined.output;
}

TEST(NTFSMkfs, RefusesAVolumeBelow16MiB)
{
    ScopedTempDir dir("ntfs-mkfs");
    const std::string path = (dir / "klein.img").string();
    // One byte below 16 MiB (16777216).
    CommandResult run = mkfs("-t ntfs -F --size 16777215 " + shellQuoted(path));
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.output, "brelvaro-mkfs: Nicht möglich: Laufwerke unter 16 MB\n");
    // The refusal has to come before the image file is created.
    EXPECT_FALSE(fs::exists(path));
}
} // namespace
