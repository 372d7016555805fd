// How the volume comes up: read-only, as a daemon that returns once the
// mount is ready, with the names the mount table shows, and over a volume
// that ntfs-3g filled.
#include <algorithm>
#include <chrono>
#include <map>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

#include "extension/device/Unicode.h"
#include "tests/fixtures/NTFSFixture.h"
#include "tests/fixtures/ScopedMount.h"
#include "tests/fuse/FuseVolumeTest.h"
#include "tests/fuse/PeerChecks.h"

using namespace brelvaro::device;

namespace {
using namespace std::chrono_literals;

// The mountinfo line of the mount at path, or "".
std::string mountInfoLine(const std::filesystem::path& path)
{
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string id, parent, device, root, point;
        // The mount point is the fifth field of a mountinfo line, so the four before it are read
        // just to get past them.
        words >> id >> parent >> device >> root >> point;
        if (point == path.string())
            return line;
    }
    return "";
}

bool isMountPoint(const std::filesystem::path& path)
{
    // A mounted volume has a device number of its own, so it differs from that of the directory
    // above. A path that cannot be examined counts as not mounted.
    struct stat point {}, parent {};
    return ::stat(path.c_str(), &point) == 0 && ::stat(path.parent_path().c_str(), &parent) == 0
        && point.st_dev != parent.st_dev;
}

// Whether a mount.brelvaro process still has point on its command line.
// A process that exits while it is looked at fails the read of its command
// line (ESRCH), which the stream's insertion takes for the end.
bool daemonServes(const std::filesystem::path& point)
{
    std::error_code error;
    for (std::filesystem::directory_iterator process("/proc", error), end; !error && process != end;
         process.increment(error)) {
        std::ifstream in(process->path() / "cmdline", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        const std::string line = text.str();
        if (line.find("mount.brelvaro") != std::string::npos && line.find(point.string() + '\0') != std::string::npos)
            return true;
    }
    return false;
}

using FuseMountModesTest = FuseVolumeTest;

TEST_F(FuseMountModesTest, MountTableShowsTheDeviceAndTheSubtype)
{
    std::string line = mountInfoLine(mounted().path());
    // After the " - " separator mountinfo lists the filesystem type, the source and the superblock
    // options, so this one search checks the subtype, the image path and the writable state
    // together.
    EXPECT_NE(line.find(" - fuse.brelvaro " + image().string() + " rw,"), std::string::npos) << line;
}

TEST_F(FuseMountModesTest, ReadOnlyMountRefusesWritingAndStillReads)
{
    // The file has to exist before the switch to "ro", because afterwards nothing can be created
    // to read back.
    writeFile(*this / "kept", { 'k' });
    remount("ro");
    std::string line = mountInfoLine(mounted().path());
    EXPECT_NE(line.find(" - fuse.brelvaro " + image().string() + " ro,"), std::string::npos) << line;
    // Opening an existing file, creating a file, making a directory and setting an attribute must
    // all fail with EROFS rather than a permission error.
    EXPECT_EQ(errnoOf(::open((*this / "kept").c_str(), O_WRONLY)), EROFS);
    EXPECT_EQ(errnoOf(::open((*this / "new").c_str(), O_WRONLY | O_CREAT, 0644)), EROFS);
    EXPECT_EQ(errnoOf(::mkdir((*this / "dir").c_str(), 0755)), EROFS);
    EXPECT_EQ(errnoOf(::setxattr((*this / "kept").c_str(), "user.x", "1", 1, 0)), EROFS);
    EXPECT_EQ(readFile(*this / "kept"), std::vector<std::uint8_t>{ 'k' });
    unmountAndCheck();
}

// A mount point outside any temporary directory that is removed with
// everything in it, unmounted on the way out; the daemon serving it is
// waited for, as it lets go of the image just after the kernel drops the mount.
class DaemonMountPoint {
public:
    DaemonMountPoint() : m_point(makeTempDirectory("brelvaro-daemon-mnt")) {}
    ~DaemonMountPoint()
    {
        // Allows about 5 seconds (50 rounds of 100 ms) for the unmount, then about 5 more (100
        // rounds of 50 ms) for the daemon to end. The order matters, since the daemon goes on
        // serving as long as the mount exists.
        for (int attempt = 0; attempt < 50 && isMountPoint(m_point); ++attempt) {
            runCommand("umount " + shellQuoted(m_point.string()) + " 2>/dev/null");
            std::this_thread::sleep_for(100ms);
        }
        for (int attempt = 0; attempt < 100 && daemonServes(m_point); ++attempt)
            std::this_thread::sleep_for(50ms);
        std::error_code ignored;
        // Plain remove takes an empty directory at most, so a mount that is still there keeps its
        // contents.
        std::filesystem::remove(m_point, ignored);
    }
    const std::filesystem::path& path() const { return m_point; }

private:
    std::filesystem::path m_point;
};

// The prefix goes in front of the command, which lets a caller set an environment variable for
// this one run, and the suffix adds arguments after the mount point. Input comes from /dev/null so
// that the tool cannot wait for the terminal, and error messages join the captured output.
CommandResult mountDaemon(const std::filesystem::path& image, const std::filesystem::path& point,
                          const std::string& prefix = "", const std::string& suffix = "")
{
    return runCommand(prefix + shellQuoted(mountTool()) + " " + shellQuoted(image.string()) + " "
                      + shellQuoted(point.string()) + suffix + " </dev/null 2>&1");
}

TEST(FuseDaemon, MountReturnsOnceTheVolumeIsReady)
{
    SKIP_WITHOUT_FUSE();
    ScopedTempDir temp("brelvaro-daemon");
    std::filesystem::path image = temp / "volume.img";
    makeNTFSImage(image, 32 << 20);
    // Declared after temp and thus destroyed before it: the volume is unmounted and the daemon
    // waited for before the image is deleted. The same order holds in the marker test below.
    DaemonMountPoint point;
    CommandResult mounted = mountDaemon(image, point.path());
    ASSERT_EQ(mounted.exitStatus, 0) << mounted.output;
    // Checked straight after the command returns, without polling, because the mount must be
    // usable by then.
    ASSERT_TRUE(isMountPoint(point.path()));
    writeFile(point.path() / "written", { 'd' });
    EXPECT_EQ(readFile(point.path() / "written"), std::vector<std::uint8_t>{ 'd' });
}

// Windows hibernated, or left in its fast startup: hiberfil.sys starts with
// the hibernation signature. Written through ntfs-3g, as Windows would leave it.
void leaveWindowsHibernated(const std::filesystem::path& image)
{
    ScopedMount windows(image);
    std::string state = "hibr" + std::string(8188, '\x5a');
    std::ofstream(windows / "hiberfil.sys", std::ios::binary) << state;
    std::ofstream(windows / "dokument.txt") << "von Windows";
    ASSERT_TRUE(windows.unmount());
}

TEST(FuseDaemon, HibernatedWindowsMountsReadOnlyUnlessHiberfilIsRemoved)
{
    SKIP_WITHOUT_FUSE();
    ScopedTempDir temp("brelvaro-hibernated");
    std::filesystem::path image = temp / "volume.img";
    makeNTFSImage(image, 32 << 20);
    leaveWindowsHibernated(image);
    const std::string reason = "Windows ist im Ruhezustand oder im Schnellstart (unter Windows vollständig herunterfahren)";
    const std::string lost = "die gesicherte Windows-Sitzung ist verloren";
    {
        DaemonMountPoint point;
        CommandResult mounted = mountDaemon(image, point.path());
        ASSERT_EQ(mounted.exitStatus, 0) << mounted.output;
        EXPECT_NE(mounted.output.find(reason), std::string::npos) << mounted.output;
        EXPECT_EQ(errnoOf(::mkdir((point.path() / "neu").c_str(), 0755)), EROFS);
        EXPECT_TRUE(std::filesystem::exists(point.path() / "hiberfil.sys"));
    }
    {
        DaemonMountPoint point;
        CommandResult mounted = mountDaemon(image, point.path(), "", " -o remove_hiberfile");
        ASSERT_EQ(mounted.exitStatus, 0) << mounted.output;
        EXPECT_NE(mounted.output.find(lost), std::string::npos) << mounted.output;
        EXPECT_FALSE(std::filesystem::exists(point.path() / "hiberfil.sys"));
        EXPECT_EQ(errnoOf(::mkdir((point.path() / "neu").c_str(), 0755)), 0);
        EXPECT_EQ(readFile(point.path() / "dokument.txt"), (std::vector<std::uint8_t>{ 'v', 'o', 'n', ' ', 'W', 'i',
                                                                                     'n', 'd', 'o', 'w', 's' }));
    }
    EXPECT_TRUE(peersAndCheckerClean(image));
    ScopedMount peer(image, "ro");
    EXPECT_FALSE(std::filesystem::exists(peer / "hiberfil.sys"));
    EXPECT_TRUE(std::filesystem::is_directory(peer / "neu"));
}

TEST(FuseDaemon, HelpAndVersionMountNothing)
{
    CommandResult help = runCommand(shellQuoted(mountTool()) + " --help 2>&1");
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_EQ(help.output.rfind("Aufruf: mount.brelvaro GERÄT EINHÄNGEPUNKT", 0), 0u) << help.output;
    for (const char* option : { "uid=", "gid=", "umask=", "fmask=", "dmask=", "remove_hiberfile", "ro, rw" })
        EXPECT_NE(help.output.find(option), std::string::npos) << option;
    CommandResult version = runCommand(shellQuoted(mountTool()) + " --version 2>&1");
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.output, "mount.brelvaro " BRELVARO_VERSION "\n");
    EXPECT_EQ(runCommand(shellQuoted(mountTool()) + " 2>/dev/null").exitStatus, 1);
}

// The disk manager's marker routes devices automatically (--auto); an
// explicit mount is the user's choice of this driver and needs no marker.
TEST(FuseDaemon, OnlyAutomaticMountsAskForTheMarker)
{
    SKIP_WITHOUT_FUSE();
    ScopedTempDir temp("brelvaro-marker");
    std::filesystem::path image = temp / "volume.img";
    makeNTFSImage(image, 32 << 20);
    // The driver trusts no container below a folder that others may write, as the temporary one.
    ScopedTempDir container("brelvaro-container", privateTempParent());
    std::string environment = "BRELVARO_CONTAINER=" + shellQuoted(container.path().string()) + " ";
    struct Case {
        bool automatic;
        bool marker;
        int exitStatus;
    };
    const Case cases[] = { { false, false, 0 }, { true, false, 32 }, { true, true, 0 }, { false, true, 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.automatic ? "--auto" : "explicit") + (c.marker ? " with marker" : ""));
        if (c.marker)
            std::ofstream(container / "treiber-aktiv").close();
        else
            std::filesystem::remove(container / "treiber-aktiv");
        DaemonMountPoint point;
        CommandResult mounted = mountDaemon(image, point.path(), environment, c.automatic ? " --auto" : "");
        EXPECT_EQ(mounted.exitStatus, c.exitStatus) << mounted.output;
        EXPECT_EQ(isMountPoint(point.path()), c.exitStatus == 0);
        if (c.exitStatus != 0) {
            EXPECT_NE(mounted.output.find("eigener Treiber ist in Brelvaro nicht gewählt"), std::string::npos)
                << mounted.output;
        }
    }
}

TEST(FuseFixture, EveryFileAndStreamOfAFilledVolumeReadsBack)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    const NTFSFixture& fixture = ntfsFixture(4096);
    ScopedTempDir temp("brelvaro-fixture");
    std::filesystem::path image = copyOfImage(fixture, temp / "volume.img");
    BrelvaroMount mount(image, "ro");
    for (const std::string& dir : fixture.dirs)
        EXPECT_TRUE(std::filesystem::is_directory(mount / dir)) << dir;
    // Names that differ only in case reach one file here, as lookups ignore case;
    // compressed data is refused by the engine.
    std::map<std::string, int> spellings;
    // Counts the files per lowercased path. "Dir/A" and "dir/a" would both count towards "dir/a",
    // giving 2, and the loop below then skips the contents of both.
    for (const FixtureFile& file : fixture.files)
        ++spellings[lowercased(file.path)];
    for (const FixtureFile& file : fixture.files) {
        bool compressed = std::count(fixture.compressed.begin(), fixture.compressed.end(), file.path) > 0;
        bool reachable = spellings[lowercased(file.path)] == 1;
        if (reachable && !compressed) {
            EXPECT_EQ(readFile(mount / file.path), fixture.sourceBytes(file.path)) << file.path;
        }
    }
    for (const FixtureStream& stream : fixture.streams) {
        std::vector<std::uint8_t> expected = fixture.streamBytes(stream);
        // One spare byte makes a value that is a byte too long come back whole and fail the
        // comparison, instead of ending in ERANGE. It also keeps the size above zero for an empty
        // stream, as getxattr with size 0 just reports the length.
        std::vector<std::uint8_t> value(expected.size() + 1);
        std::string name = "user." + stream.name;
        ssize_t length = ::getxattr((mount / stream.path).c_str(), name.c_str(), value.data(), value.size());
        // Must stop the test here, since a length of -1 would turn into a huge size in the resize
        // below.
        ASSERT_GE(length, 0) << stream.path << " " << name;
        value.resize(std::size_t(length));
        EXPECT_EQ(value, expected) << stream.path << " " << name;
    }
}
} // namespace
