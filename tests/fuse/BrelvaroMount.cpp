/*
 * Runs one mount.brelvaro per object as a child process and ties it to a temporary directory that
 * holds the mount point and host.log. The constructor spawns the host and polls until the mount
 * point shows another device number than its parent directory. From then on m_pid carries the
 * state: a real pid means a host still to be reaped, -1 means none is left. unmount() and
 * killHost() both reap the host and set m_pid to -1, so a later call of either, also the
 * destructor's, returns at once. The directory is removed last, after the mount is detached.
 */
#include "tests/fuse/BrelvaroMount.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/fixtures/RunCommand.h"
#include "tests/fixtures/ScopedTempDir.h"

extern char** environ;

namespace {
using namespace std::chrono_literals;

// Polls because waitpid has no time limit of its own. ECHILD also counts as reaped: there is no
// such child to wait for, and status keeps the value the caller gave it. False means the child was
// still running when the limit passed.
bool reap(pid_t pid, std::chrono::milliseconds limit, int& status)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid || (got < 0 && errno == ECHILD))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
}
} // namespace

std::optional<std::string> missingFuse()
{
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        return std::string("/dev/fuse is missing or not usable: mount.brelvaro cannot mount here");
    return std::nullopt;
}

std::string mountTool() { return BRELVARO_MOUNT_TOOL; }

void makeNTFSImage(const std::filesystem::path& image, std::uint64_t bytes)
{
    // resize_file needs an existing file. Growing the emptied one leaves a hole that reads as
    // zeros, so a large image costs little space before mkntfs writes to it.
    std::ofstream(image).close();
    std::filesystem::resize_file(image, bytes);
    CommandResult made = runCommand("mkntfs -F -Q -q -c 4096 -L Brelvaro " + shellQuoted(image.string()) + " 2>&1");
    if (made.exitStatus != 0)
        throw std::runtime_error("mkntfs failed:\n" + made.output);
}

BrelvaroMount::BrelvaroMount(const std::filesystem::path& image, const std::string& options)
    : m_dir(makeTempDirectory("brelvaro-mount")), m_mountPoint(m_dir / "mnt")
{
    std::filesystem::create_directory(m_mountPoint);
    std::vector<std::string> words = { mountTool(), image.string(), m_mountPoint.string(), "-f" };
    if (!options.empty()) {
        words.push_back("-o");
        words.push_back(options);
    }
    // argv points into the strings in words, so words must neither change nor die before
    // posix_spawn has returned.
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string logPath = (m_dir / "host.log").string();
    posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Duplicating descriptor 2 instead of opening the log twice lets stdout and stderr share one
    // file offset, so neither overwrites the other's lines.
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
    int error = ::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        m_pid = -1;
        removeDirectory();
        throw std::runtime_error("cannot start " + words[0] + ": " + std::strerror(error));
    }

    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!isMounted()) {
        int status = 0;
        // An early exit is noticed here instead of after the full 20 s. This waitpid also reaps
        // the child, so m_pid has to become -1 below before unmount() could wait for it again.
        bool exited = ::waitpid(m_pid, &status, WNOHANG) == m_pid;
        if (exited || std::chrono::steady_clock::now() >= deadline) {
            // The destructor does not run when a constructor throws, so cleanup happens here. The
            // log is read first because removeDirectory() deletes it.
            std::string messages = log();
            if (exited)
                m_pid = -1;
            unmount();
            removeDirectory();
            throw std::runtime_error("mount.brelvaro did not mount " + image.string() + ":\n" + messages);
        }
        std::this_thread::sleep_for(5ms);
    }
}

BrelvaroMount::~BrelvaroMount()
{
    unmount();
    removeDirectory();
}

void BrelvaroMount::removeDirectory() const
{
    // remove, never remove_all: should the mount still be there, its contents stay untouched.
    std::error_code ignored;
    std::filesystem::remove(m_dir / "host.log", ignored);
    std::filesystem::remove(m_mountPoint, ignored);
    std::filesystem::remove(m_dir, ignored);
}

bool BrelvaroMount::isMounted() const
{
    struct stat point {}, parent {};
    if (::stat(m_mountPoint.c_str(), &point) != 0 || ::stat(m_dir.c_str(), &parent) != 0)
        return false;
    // A mounted file system has a device number of its own; an unmounted mnt is a plain directory
    // and shares that of m_dir. A failing stat counts as not mounted.
    return point.st_dev != parent.st_dev;
}

bool BrelvaroMount::unmount()
{
    if (m_pid < 0)
        return true;
    bool clean = true;
    std::string quoted = shellQuoted(m_mountPoint.string());
    // A file still open from the test keeps the mount busy for a moment.
    for (int attempt = 0; attempt < 20 && isMounted(); ++attempt) {
        if (runCommand("umount " + quoted + " 2>/dev/null || fusermount3 -u " + quoted + " 2>/dev/null").exitStatus != 0)
            std::this_thread::sleep_for(100ms);
    }
    // After 20 failed attempts, about 2 s of waiting, the lazy unmount takes the mount point out
    // of the tree even though files are still open. The result is then false, however the host
    // exits.
    if (isMounted()) {
        clean = false;
        runCommand("umount -l " + quoted + " 2>/dev/null || fusermount3 -uz " + quoted + " 2>/dev/null");
    }
    int status = 0;
    if (!reap(m_pid, 10s, status)) {
        clean = false;
        ::kill(m_pid, SIGKILL);
        reap(m_pid, 10s, status);
    }
    m_pid = -1;
    return clean && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BrelvaroMount::killHost()
{
    if (m_pid < 0)
        return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    reap(m_pid, 10s, status);
    m_pid = -1;
    // isMounted() is not asked here: with its host dead, a FUSE mount point can fail stat and
    // would look unmounted. Detaching it regardless lets removeDirectory() remove the directory
    // later.
    std::string quoted = shellQuoted(m_mountPoint.string());
    runCommand("umount -l " + quoted + " 2>/dev/null || fusermount3 -uz " + quoted + " 2>/dev/null");
}

std::string BrelvaroMount::log() const
{
    std::ifstream in(m_dir / "host.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
