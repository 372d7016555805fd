// The host takes the kernel's requests through io_uring queues when the
// fuse module offers them (its enable_uring switch) and through /dev/fuse
// otherwise; what programs read and write is the same either way.
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/file.h>
#include <unistd.h>

#include "tests/fixtures/ScopedTempDir.h"
#include "tests/fuse/FuseVolumeTest.h"
#include "tests/fuse/PeerChecks.h"
#include "tools/common/KernelText.h"

using namespace brelvaro::toolsupport;

namespace {
const std::filesystem::path ioUringSwitch = "/sys/module/fuse/parameters/enable_uring";
// Whoever changes the switch holds this lock meanwhile (run-with-io-uring
// and bench/fuse-vs-ntfs3g too), so that two runs on one machine never put
// back each other's values. The switch is read when a mount starts and again
// when its queues register, so a change in between fails that mount: runs
// whose mounts need it to stay put (tests/fuse-workloads) hold the lock
// shared. They pass through the gate first, which this test holds while it
// waits, so that it gets its turn between them.
const char* const ioUringSwitchLock = "/run/lock/brelvaro-enable-uring.lock";
const char* const ioUringSwitchGate = "/run/lock/brelvaro-enable-uring.gate";

// Sets the module's switch for the test and puts the former value back,
// also when the test fails. held() is false under run-with-io-uring, which
// holds the lock and the switch for everything it runs.
class IoUringSwitch {
public:
    IoUringSwitch()
    {
        if (std::getenv("BRELVARO_IO_URING_SWITCH_HELD"))
            return;
        m_gate = lockExclusively(ioUringSwitchGate);
        m_lock = lockExclusively(ioUringSwitchLock);
        if (m_gate >= 0 && m_lock >= 0) {
            m_held = true;
            m_before = readKernelText(ioUringSwitch);
        }
    }
    ~IoUringSwitch()
    {
        if (m_held)
            std::ofstream(ioUringSwitch) << (m_before.rfind('Y', 0) == 0 ? "Y" : "N");
        if (m_lock >= 0)
            ::close(m_lock);
        if (m_gate >= 0)
            ::close(m_gate);
    }
    IoUringSwitch(const IoUringSwitch&) = delete;
    IoUringSwitch& operator=(const IoUringSwitch&) = delete;
    bool held() const { return m_held; }
    void set(bool on) { std::ofstream(ioUringSwitch) << (on ? "Y" : "N"); }

private:
    static int lockExclusively(const char* path)
    {
        const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        while (fd >= 0 && ::flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd);
                return -1;
            }
        }
        return fd;
    }

    int m_gate = -1;
    int m_lock = -1;
    bool m_held = false;
    std::string m_before;
};

std::set<std::string> namesIn(const std::filesystem::path& directory)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.insert(entry.path().filename().string());
    return names;
}
} // namespace

// Written through the queues, read back through /dev/fuse and the other
// way round: the same bytes and names, and an image the peers find clean.
TEST(FuseTransport, QueuesWhenTheKernelOffersThemAndDevFuseOtherwise)
{
    SKIP_WITHOUT_FUSE();
    if (::geteuid() != 0 || !std::filesystem::exists(ioUringSwitch))
        GTEST_SKIP() << "needs root and a fuse module with io_uring";
    IoUringSwitch restore;
    if (!restore.held())
        GTEST_SKIP() << "another run holds the io_uring switch (" << ioUringSwitchLock << ")";
    ScopedTempDir temp("brelvaro-transport", privateTempParent());
    const std::filesystem::path image = temp / "volume.img";
    makeNTFSImage(image, 64 << 20);
    const std::vector<std::uint8_t> large = patternBytes((3 << 20) + 123, 7);
    const std::vector<std::uint8_t> small = patternBytes(700, 8);

    struct Step {
        bool queues;
        const char* written;   // the names this mount writes
    };
    const Step steps[] = { { true, "queued" }, { false, "devfuse" }, { true, "again" } };
    std::set<std::string> expected;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.written);
        restore.set(step.queues);
        BrelvaroMount mount(image);
        for (const std::string& name : expected)
            EXPECT_EQ(readFile(mount / name), name.find("large") != std::string::npos ? large : small) << name;
        EXPECT_EQ(namesIn(mount.path()), expected);

        const std::string prefix = step.written;
        writeFile(mount / (prefix + "-large"), large);
        std::filesystem::create_directory(mount / (prefix + "-folder"));
        for (int index = 0; index < 40; ++index)
            writeFile(mount / (prefix + "-folder") / ("Datei " + std::to_string(index)), small);
        std::filesystem::rename(mount / (prefix + "-folder") / "Datei 0", mount / (prefix + "-small"));
        EXPECT_EQ(std::filesystem::remove_all(mount / (prefix + "-folder")), 40u);
        expected.insert({ prefix + "-large", prefix + "-small" });
        EXPECT_EQ(readFile(mount / (prefix + "-large")), large);
        EXPECT_EQ(namesIn(mount.path()), expected);

        EXPECT_TRUE(mount.unmount());
        EXPECT_EQ(mount.log().find("Anfragen über io_uring") != std::string::npos, step.queues) << mount.log();
        EXPECT_TRUE(peersAndCheckerClean(image));
    }
}
