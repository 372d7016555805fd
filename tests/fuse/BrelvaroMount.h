#pragma once
// A volume mounted by mount.brelvaro in a temporary directory of its own,
// served in the foreground by a child process. The destructor unmounts,
// waits until the host has let go of the image and removes the directory,
// also when the test failed. Tests that look at the image afterwards call
// unmount() first.
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

class BrelvaroMount {
public:
    // options: the -o list ("ro", "uid=1000"); empty for none. Throws
    // std::runtime_error with the host's messages when it does not mount.
    explicit BrelvaroMount(const std::filesystem::path& image, const std::string& options = "");
    ~BrelvaroMount();
    BrelvaroMount(const BrelvaroMount&) = delete;
    BrelvaroMount& operator=(const BrelvaroMount&) = delete;

    const std::filesystem::path& path() const { return m_mountPoint; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return m_mountPoint / name; }
    bool isMounted() const;
    // The host process, or -1 once it has been reaped.
    pid_t hostProcess() const { return m_pid; }
    // What the host wrote to stderr so far.
    std::string log() const;

    // Unmounts now and returns once the host has exited; false when it had
    // to be forced or the host exited with an error.
    bool unmount();
    // Kills the host with SIGKILL, as a crash would, and detaches the dead mount.
    void killHost();

private:
    void removeDirectory() const;

    std::filesystem::path m_dir;
    std::filesystem::path m_mountPoint;
    pid_t m_pid = -1;
};

// Why mount.brelvaro cannot mount here, or none.
std::optional<std::string> missingFuse();

#define SKIP_WITHOUT_FUSE()                       \
    do {                                          \
        if (auto missing = missingFuse())         \
            GTEST_SKIP() << *missing;             \
    } while (false)

// The path of the mount.brelvaro under test.
std::string mountTool();
// A fresh NTFS image of the given size made by mkntfs (4096-byte clusters).
void makeNTFSImage(const std::filesystem::path& image, std::uint64_t bytes);
