// A device that fails under the mount: a write that never reached the
// medium is reported by the next fsync, and by every fsync after it.
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "tests/fixtures/RunCommand.h"
#include "tests/fixtures/ScopedTempDir.h"
#include "tests/fuse/FuseVolumeTest.h"
#include "tests/fuse/ScopedLoop.h"

namespace {
// A small tmpfs of its own, unmounted when the object dies.
class ScopedTmpfs {
public:
    ScopedTmpfs(const std::filesystem::path& point, const std::string& size) : m_point(point)
    {
        std::filesystem::create_directories(point);
        m_mounted = runCommand("mount -t tmpfs -o size=" + size + " tmpfs " + shellQuoted(point.string()) + " 2>&1")
                        .exitStatus
            == 0;
    }
    ~ScopedTmpfs()
    {
        if (m_mounted)
            runCommand("umount " + shellQuoted(m_point.string()) + " 2>/dev/null || umount -l "
                       + shellQuoted(m_point.string()) + " 2>/dev/null");
    }
    bool mounted() const { return m_mounted; }

private:
    std::filesystem::path m_point;
    bool m_mounted = false;
};

// The volume is a sparse 64 MiB image on a 12 MiB tmpfs: writing 40 MiB
// fills the tmpfs. Through a loop device the writes land in the page cache
// and fail when the kernel writes them back; on the image itself pwrite
// fails at once.
class FuseDeviceFailure : public ::testing::TestWithParam<bool> {};

TEST_P(FuseDeviceFailure, FsyncReportsEIOOnceTheMediumLostAWrite)
{
    SKIP_WITHOUT_FUSE();
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for tmpfs and loop devices";
    const bool throughLoop = GetParam();
    ScopedTempDir dir("brelvaro-failing");
    ScopedTmpfs store(dir.path() / "store", "12m");
    ASSERT_TRUE(store.mounted());
    const std::filesystem::path image = dir.path() / "store" / "volume.img";
    makeNTFSImage(image, 64 << 20);
    std::unique_ptr<ScopedLoop> loop;
    std::string device = image.string();
    if (throughLoop) {
        loop = std::make_unique<ScopedLoop>(image);
        ASSERT_FALSE(loop->device().empty());
        device = loop->device();
    }
    BrelvaroMount mount(device);

    int fd = ::open((mount / "klein").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "gesund", 6), 6);
    EXPECT_EQ(errnoOf(::fsync(fd)), 0);
    ASSERT_EQ(::close(fd), 0);

    fd = ::open((mount / "gross").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    const std::vector<std::uint8_t> mebibyte = patternBytes(1 << 20, 9);
    int failedWrites = 0;
    for (int i = 0; i < 40; ++i)
        failedWrites += ::write(fd, mebibyte.data(), mebibyte.size()) < 0;
    EXPECT_EQ(failedWrites > 0, !throughLoop);
    EXPECT_EQ(errnoOf(::fsync(fd)), EIO);
    EXPECT_EQ(errnoOf(::fsync(fd)), EIO);
    ::close(fd);
    fd = ::open((mount / "klein").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(errnoOf(::fsync(fd)), EIO);
    ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(Media, FuseDeviceFailure, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "LoopDeviceOverAFullStore" : "ImageOnAFullStore";
                         });
} // namespace
