/*
 * Gives the tool tests scratch directories, shell commands with captured output, and NTFS images
 * that can be formatted and mounted. runCommand reports a failing command through its status,
 * while formatting and mounting throw. Most helpers build shell lines, so paths pass through
 * shellQuoted first. A ScopedMount has to end before the TempDir that contains its mount point, or
 * the removal would meet a mounted volume.
 */
#include "tests/tools/ToolFixture.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace brelvaro::device;

namespace tooltest {

namespace {
// Together with the process id it keeps names apart: the third directory of process 1234 ends in
// 1234-2. It is a plain int, so directories must not be created from several threads at once.
int counter = 0;

bool isMountPoint(const std::filesystem::path& directory)
{
    struct stat self{}, parent{};
    if (::stat(directory.c_str(), &self) != 0 || ::stat((directory / "..").c_str(), &parent) != 0)
        return false;
    // The root of a mounted file system lies on another device than its parent directory. A failed
    // stat above counts as not mounted.
    return self.st_dev != parent.st_dev;
}
} // namespace

TempDir::TempDir()
{
    m_path = std::filesystem::temp_directory_path()
        / ("brelvaro-tools-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // Process ids get reused, so an interrupted earlier run may have left a directory with this
    // name.
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
}

TempDir::~TempDir()
{
    // Taking the error code keeps remove_all from throwing out of a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string shellQuoted(const std::string& text)
{
    // Inside single quotes the shell treats everything literally except the quote itself. That one
    // is written by closing, adding an escaped quote and opening again: it's becomes 'it'\''s'.
    std::string result = "'";
    for (char c : text) {
        if (c == '\'')
            result += "'\\''";
        else
            result += c;
    }
    return result + "'";
}

CommandResult runCommand(const std::string& commandLine)
{
    TempDir scratch;
    const std::filesystem::path out = scratch / "out", err = scratch / "err";
    // The parentheses make both redirections cover the whole line, including pipelines and
    // commands joined with &&. The files are read before scratch is destroyed on return.
    int raw = std::system(("( " + commandLine + " ) >" + shellQuoted(out) + " 2>" + shellQuoted(err)).c_str());
    CommandResult result;
    result.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = readFile(out);
    result.err = readFile(err);
    return result;
}

ScopedMount::ScopedMount(const std::filesystem::path& image, const std::filesystem::path& directory,
                         const std::string& options)
    : m_directory(directory)
{
    std::filesystem::create_directories(directory);
    // Staying in the foreground keeps the forked process itself as the file system, so m_pid is
    // the one to wait for. With "compression" the string becomes "no_detach,compression".
    std::string all = "no_detach" + (options.empty() ? "" : "," + options);
    m_pid = ::fork();
    if (m_pid == 0) {
        int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        ::execlp("ntfs-3g", "ntfs-3g", "-o", all.c_str(), image.c_str(), directory.c_str(), (char*)nullptr);
        ::_exit(127);
    }
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    // The mount appears some time after the fork, so this polls up to 1000 times with pauses of 10
    // ms, about 10 seconds.
    for (int i = 0; i < 1000; ++i) {
        if (isMountPoint(directory))
            return;
        int status = 0;
        // WNOHANG returns at once while ntfs-3g runs. If it has already exited, the mount failed
        // and there is no point in waiting out the loop.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            throw std::runtime_error("ntfs-3g could not mount " + image.string());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("ntfs-3g mount of " + image.string() + " did not appear");
}

ScopedMount::~ScopedMount()
{
    if (m_pid < 0)
        return;
    // umount fails while something still uses the volume, so it is tried up to 50 times, 100 ms
    // apart.
    for (int attempt = 0; attempt < 50 && isMountPoint(m_directory); ++attempt) {
        if (std::system(("umount " + shellQuoted(m_directory) + " 2>/dev/null").c_str()) == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Detach a mount that stays busy, so that removing the temporary
    // directory never reaches into the volume.
    if (isMountPoint(m_directory))
        std::system(("umount -l " + shellQuoted(m_directory) + " 2>/dev/null").c_str());
    // Waits without a time limit. After a lazy detach, ntfs-3g ends only once the last user has
    // let go of the volume.
    int status = 0;
    ::waitpid(m_pid, &status, 0);
}

void makeNTFSImage(const std::filesystem::path& image, std::uint64_t sizeBytes, const std::string& label)
{
    {
        std::ofstream create(image, std::ios::binary | std::ios::trunc);
    }
    std::filesystem::resize_file(image, sizeBytes);
    // mkntfs needs -F because the target is a regular file and not a block device. The quick
    // format -Q does not zero the clusters, so the file stays sparse.
    CommandResult made = runCommand("mkntfs -F -q -Q -L " + shellQuoted(label) + " " + shellQuoted(image));
    if (made.status != 0)
        throw std::runtime_error("mkntfs failed: " + made.err);
}

Bytes patternBytes(std::size_t count, std::uint32_t seed)
{
    Bytes result(count);
    // The same seed and count give the same bytes, with the unsigned arithmetic wrapping at 32
    // bits. Each byte comes from the top of the state, because the low 8 bits of such a generator
    // repeat after at most 256 steps.
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        result[i] = std::uint8_t(state >> 24);
    }
    return result;
}

void writeFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes)
{
    writeFile(path, std::string(bytes.begin(), bytes.end()));
}

// A file that cannot be opened yields an empty string, not an error.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// "a\n.\n..\nb" becomes "a\nb\n": only lines that are exactly "." or ".." go, and a last line
// without a newline gets one.
std::string withoutDotEntries(const std::string& listing)
{
    std::string result;
    std::size_t start = 0;
    while (start < listing.size()) {
        std::size_t end = listing.find('\n', start);
        std::string line = listing.substr(start, end - start);
        if (line != "." && line != "..")
            result += line + "\n";
        start = end == std::string::npos ? listing.size() : end + 1;
    }
    return result;
}

bool canMountNTFS() { return ::getuid() == 0 && ::access("/dev/fuse", R_OK | W_OK) == 0; }

} // namespace tooltest
