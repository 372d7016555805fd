// The host takes the kernel's requests through io_uring queues when the
// fuse module offers them (its enable_uring switch) and through /dev/fuse
// otherwise; what programs read and write is the same either way.
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include "FuseVolumeTest.h"
#include "KernelText.h"
#include "PeerChecks.h"
#include "ScopedTempDir.h"

namespace {
using namespace std::chrono_literals;

const std::filesystem::path ioUringSwitch = "/sys/module/fuse/parameters/enable_uring";
// Whoever changes the switch holds this lock meanwhile (run-with-io-uring
// and bench/fuse-vs-ntfs3g too), so that two runs on one machine never put
// back each other's values.
const char* const ioUringSwitchLock = "/run/lock/brelvaro-enable-uring.lock";

// Sets the module's switch for the test and puts the former value back,
// also when the test fails. held() is false when another run kept the lock.
class IoUringSwitch {
public:
    IoUringSwitch() : m_lock(::open(ioUringSwitchLock, O_RDWR | O_CREAT | O_CLOEXEC, 0644))
    {
        for (auto deadline = std::chrono::steady_clock::now() + 10s; m_lock >= 0;) {
            if (::flock(m_lock, LOCK_EX | LOCK_NB) == 0) {
                m_held = true;
                m_before = readKernelText(ioUringSwitch);
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(50ms);
        }
    }
    ~IoUringSwitch()
    {
        if (m_held)
            std::ofstream(ioUringSwitch) << (m_before.rfind('Y', 0) == 0 ? "Y" : "N");
        if (m_lock >= 0)
            ::close(m_lock);
    }
    IoUringSwitch(const IoUringSwitch&) = delete;
    IoUringSwitch& operator=(const IoUringSwitch&) = delete;
    bool held() const { return m_held; }
    void set(bool on) { std::ofstream(ioUringSwitch) << (on ? "Y" : "N"); }

private:
    int m_lock;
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
