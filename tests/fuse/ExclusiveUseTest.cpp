// One writer per volume: a second mount, a writing tool or a formatter is
// refused while the driver or ntfs-3g has the volume, directly or through a
// loop device; the checkers still check but warn.
#include <unistd.h>

#include <gtest/gtest.h>

#include "extension/device/FileDevice.h"
#include "tests/fixtures/NTFSFixture.h"
#include "tests/fixtures/RunCommand.h"
#include "tests/fixtures/ScopedMount.h"
#include "tests/fixtures/ScopedTempDir.h"
#include "tests/fuse/BrelvaroMount.h"
#include "tests/fuse/ScopedLoop.h"

using namespace brelvaro::device;

namespace {
// Refusals are told apart by exit status: mount.brelvaro gives 32, as mount(8) does for a failed
// mount, and the other tools of this project give 1.
constexpr int mountFailed = 32;
constexpr int toolFailed = 1;
constexpr std::uint64_t imageBytes = 32ull << 20;

// Each word reaches the program as one argument, whatever blanks it contains. stderr is merged
// into the output because the tests search the messages there.
CommandResult run(const std::vector<std::string>& words)
{
    std::string line;
    for (const std::string& word : words)
        line += (line.empty() ? "" : " ") + shellQuoted(word);
    return runCommand(line + " 2>&1");
}

class ExclusiveUse : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running. The image is made last, so a skipped test
    // never starts mkntfs. Each test gets a fixture object of its own and therefore a fresh
    // volume.
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root for loop devices and block-device mounts";
        SKIP_WITHOUT_FUSE();
        SKIP_WITHOUT_NTFS_TOOLS();
        makeNTFSImage(image, imageBytes);
    }

    ScopedTempDir images {"brelvaro-exclusive"};
    // Members are initialised in the order they are declared, so images has to stay above image.
    std::filesystem::path image = images / "volume.img";
};

// Where the first user has the volume: the image itself or a loop device over it.
struct Place {
    const char* name;
    bool throughLoop;
};
// googletest finds this overload by the parameter's type and prints the name instead of the raw
// bytes of the struct.
void PrintTo(const Place& place, std::ostream* out) { *out << place.name; }
const Place places[] = {{"image", false}, {"loopDevice", true}};

class ExclusiveUseOfOnePlace : public ExclusiveUse, public ::testing::WithParamInterface<Place> {};

// The second mount and the mkdir use the same path as the first mount, either the image or the
// loop device. Both refusals must name the mount point that holds the volume.
TEST_P(ExclusiveUseOfOnePlace, WritersAreRefusedWhileTheDriverHasTheVolume)
{
    // Declared before the mount so that it is destroyed after it: the loop device has to outlive
    // the driver that uses it.
    std::optional<ScopedLoop> loop;
    std::string device = image.string();
    if (GetParam().throughLoop) {
        loop.emplace(image);
        if (loop->device().empty())
            GTEST_SKIP() << "no loop device";
        device = loop->device();
    }
    BrelvaroMount first(device);
    {
        SpareMountPoint spare;
        CommandResult second = run({mountTool(), device, spare.path().string()});
        EXPECT_EQ(second.exitStatus, mountFailed) << second.output;
        EXPECT_FALSE(spare.isMounted());
        EXPECT_NE(second.output.find("„" + first.path().string() + "“"), std::string::npos) << second.output;
    }
    CommandResult mkdir = run({BRELVARO_NTFS_TOOL, "mkdir", device, "/neu"});
    EXPECT_EQ(mkdir.exitStatus, toolFailed) << mkdir.output;
    EXPECT_NE(mkdir.output.find("„" + first.path().string() + "“"), std::string::npos) << mkdir.output;
    // Looked up through the running mount: the refused mkdir must not have made its directory.
    EXPECT_FALSE(std::filesystem::exists(first / "neu"));
}

// Runs both checkers on a volume mounted for writing, then one of them again after the unmount.
// The second part shows that the warning depends on the volume being in use and not on the kind of
// device.
TEST_P(ExclusiveUseOfOnePlace, CheckersWarnOnAVolumeMountedForWriting)
{
    std::optional<ScopedLoop> loop;
    std::string device = image.string();
    if (GetParam().throughLoop) {
        loop.emplace(image);
        if (loop->device().empty())
            GTEST_SKIP() << "no loop device";
        device = loop->device();
    }
    BrelvaroMount mounted(device);
    const std::string warning = "das Ergebnis kann falsch sein";
    for (const std::vector<std::string>& checker :
         {std::vector<std::string> {KELMSCAN_TOOL, "check", device}, std::vector<std::string> {FSCK_BRELVARO, device}}) {
        CommandResult checked = run(checker);
        EXPECT_NE(checked.output.find("Warnung: "), std::string::npos) << checker[0] << ":\n" << checked.output;
        EXPECT_NE(checked.output.find(warning), std::string::npos) << checker[0] << ":\n" << checked.output;
        EXPECT_NE(checked.output.find("„" + mounted.path().string() + "“"), std::string::npos) << checked.output;
        // A warning, not a refusal: the check itself ran.
        EXPECT_NE(checked.exitStatus, 8) << checker[0] << ":\n" << checked.output;
    }
    // unmount() returns after the host has been reaped, so the next check does not run into a
    // driver that is still closing the volume.
    mounted.unmount();
    CommandResult unused = run({KELMSCAN_TOOL, "check", device});
    EXPECT_EQ(unused.output.find(warning), std::string::npos) << unused.output;
}

// Checks both directions one after the other: first ntfs-3g holds the volume and the driver is
// refused, then the driver holds it and ntfs-3g is refused.
TEST_P(ExclusiveUseOfOnePlace, TheDriverAndNtfs3gExcludeEachOther)
{
    std::optional<ScopedLoop> loop;
    std::string device = image.string();
    if (GetParam().throughLoop) {
        loop.emplace(image);
        if (loop->device().empty())
            GTEST_SKIP() << "no loop device";
        device = loop->device();
    }
    {
        // The block ends this mount before the driver mounts the same device below; otherwise the
        // second half would be refused as well.
        ScopedMount peer(device);
        SpareMountPoint spare;
        CommandResult ours = run({mountTool(), device, spare.path().string()});
        EXPECT_EQ(ours.exitStatus, mountFailed) << ours.output;
        EXPECT_FALSE(spare.isMounted());
        EXPECT_NE(ours.output.find("„" + peer.path().string() + "“"), std::string::npos) << ours.output;
    }
    BrelvaroMount mounted(device);
    SpareMountPoint spare;
    CommandResult peer = run({"ntfs-3g", device, spare.path().string()});
    // Only a status other than 0 is asked for, since the number and the wording are those of
    // ntfs-3g.
    EXPECT_NE(peer.exitStatus, 0) << peer.output;
    EXPECT_FALSE(spare.isMounted());
}

INSTANTIATE_TEST_SUITE_P(Places, ExclusiveUseOfOnePlace, ::testing::ValuesIn(places));

// Here the holder is no mount but this test process itself, so the messages must contain its own
// process number. Four writing tools are tried while the descriptor is open.
TEST_F(ExclusiveUse, AnImageOpenForWritingIsRefusedNamingTheProgram)
{
    // Hashed before the writer opens the image, so the comparison at the end covers the open as
    // well as the four refused tools.
    const std::string before = sha256Of(image);
    FileDevice writer(image.string(), true);
    const std::string holder = "(Prozess " + std::to_string(::getpid()) + ") zum Schreiben geöffnet";
    SpareMountPoint spare;
    const std::vector<std::vector<std::string>> refused = {
        {mountTool(), image.string(), spare.path().string()},
        {BRELVARO_NTFS_TOOL, "mkdir", image.string(), "/neu"},
        {MKFS_BRELVARO, image.string()},
        {BRELVARO_MKFS_TOOL, "-F", "-t", "ntfs", image.string()},
    };
    for (const std::vector<std::string>& words : refused) {
        CommandResult result = run(words);
        // The first row is the mount tool and has to give 32; the other three have to give 1.
        EXPECT_EQ(result.exitStatus, words[0] == mountTool() ? mountFailed : toolFailed) << result.output;
        EXPECT_NE(result.output.find(holder), std::string::npos) << words[0] << ":\n" << result.output;
    }
    EXPECT_FALSE(spare.isMounted());
    EXPECT_EQ(sha256Of(image), before);
}

// A formatter pointed at a volume in use: what is mounted, and what is formatted.
struct FormatCase {
    const char* name;
    bool mountLoop;     // the driver mounts the loop device, else the image itself
    bool formatLoop;    // the formatter is given the loop device, else the image
    bool ownFormatter;  // brelvaro-mkfs, else mkfs.brelvaro
};
void PrintTo(const FormatCase& row, std::ostream* out) { *out << row.name; }
// Two places to mount, two places to format and two formatters give 2 x 2 x 2 = 8 rows. In the
// mixed rows the formatter gets a different path from the one mounted, so comparing paths alone
// would not find the user.
const FormatCase formatCases[] = {
    {"mkfsOnMountedImage", false, false, false},
    {"mkfsOnMountedLoop", true, true, false},
    {"mkfsOnLoopOfMountedImage", false, true, false},
    {"mkfsOnImageOfMountedLoop", true, false, false},
    {"brelvaroMkfsOnMountedImage", false, false, true},
    {"brelvaroMkfsOnMountedLoop", true, true, true},
    {"brelvaroMkfsOnLoopOfMountedImage", false, true, true},
    {"brelvaroMkfsOnImageOfMountedLoop", true, false, true},
};

class FormattingInUse : public ExclusiveUse, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FormattingInUse, IsRefusedAndChangesNothing)
{
    const FormatCase& row = GetParam();
    // Attached in every row, also where neither side uses it, and declared before the mount so
    // that it goes away after it.
    ScopedLoop loop(image);
    if (loop.device().empty())
        GTEST_SKIP() << "no loop device";
    BrelvaroMount mounted(row.mountLoop ? loop.device() : image.string());
    const std::string target = row.formatLoop ? loop.device() : image.string();
    // Whatever the mount wrote is in the image before it is compared.
    runCommand("sync");
    const std::string before = sha256Of(image);

    // brelvaro-mkfs is given -F in these rows and must refuse all the same.
    CommandResult formatted = row.ownFormatter ? run({BRELVARO_MKFS_TOOL, "-F", "-t", "ntfs", target})
                                               : run({MKFS_BRELVARO, target});
    EXPECT_EQ(formatted.exitStatus, toolFailed) << formatted.output;
    EXPECT_NE(formatted.output.find("„" + mounted.path().string() + "“"), std::string::npos) << formatted.output;
    EXPECT_NE(formatted.output.find("nicht formatiert"), std::string::npos) << formatted.output;
    // Bytes written to a loop device can wait in its page cache. Without this sync a formatter
    // that did write could leave the image unchanged for the moment and pass the comparison.
    runCommand("sync");
    EXPECT_EQ(sha256Of(image), before);
    EXPECT_TRUE(mounted.isMounted());
}

INSTANTIATE_TEST_SUITE_P(Targets, FormattingInUse, ::testing::ValuesIn(formatCases));
} // namespace

// umount of an image returns before the driver has written its last changes
// and let go of the image; a mount right after it waits for that driver
// instead of failing because the image is still held.
TEST_F(ExclusiveUse, AMountRightAfterAnUnmountWaitsForTheDriverToLetGo)
{
    // BrelvaroMount would not do here: it runs the host with -f and waits for it to exit. Without
    // -f the mount command returns while the driver keeps serving, so umount can return before the
    // driver is done.
    SpareMountPoint spare;
    const std::string point = spare.path().string();
    const std::string mountLine = shellQuoted(mountTool()) + " " + shellQuoted(image.string()) + " " + shellQuoted(point);
    for (int round = 0; round < 5; ++round) {
        // From round 1 on this directly follows the umount of the round before, which is the
        // moment under test.
        CommandResult mounted = runCommand(mountLine + " 2>&1");
        ASSERT_EQ(mounted.exitStatus, 0) << "round " << round << ":\n" << mounted.output;
        // The status is that of umount, the last command of the line. The round is part of each
        // name, as in f0-1 or f4-200, so no round overwrites the files of another.
        CommandResult filled = runCommand("for i in $(seq 200); do echo $i > " + shellQuoted(point) + "/f" +
                                          std::to_string(round) + "-$i; done; umount " + shellQuoted(point) +
                                          " 2>&1");
        ASSERT_EQ(filled.exitStatus, 0) << filled.output;
    }
    // ls runs only if the mount succeeded, while umount runs either way. Five rounds of 200 files
    // make 1000, so a round whose last changes were lost shows up in the count. The comparison
    // also requires the mount to print nothing.
    CommandResult last = runCommand(mountLine + " 2>&1 && ls " + shellQuoted(point) + " | wc -l; umount " +
                                    shellQuoted(point));
    EXPECT_EQ(last.output, "1000\n");
}
