#include "CheckImages.h"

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

namespace {
int counter = 0;

bool isMountPoint(const std::filesystem::path& directory)
{
    struct stat self{}, parent{};
    if (::stat(directory.c_str(), &self) != 0 || ::stat((directory / "..").c_str(), &parent) != 0)
        return false;
    return self.st_dev != parent.st_dev;
}
} // namespace

TempDir::TempDir()
{
    m_path = std::filesystem::temp_directory_path() /
             ("brelvaro-check-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string shellQuoted(const std::string& text)
{
    std::string result = "'";
    for (char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

CommandResult runCommand(const std::string& commandLine)
{
    TempDir scratch;
    const std::filesystem::path out = scratch / "out", err = scratch / "err";
    int raw = std::system(("( " + commandLine + " ) <&- >" + shellQuoted(out) + " 2>" + shellQuoted(err)).c_str());
    CommandResult result;
    result.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = readFile(out);
    result.err = readFile(err);
    return result;
}

ScopedMount::ScopedMount(const std::filesystem::path& image, const std::filesystem::path& directory)
    : m_directory(directory)
{
    std::filesystem::create_directories(directory);
    m_pid = ::fork();
    if (m_pid == 0) {
        int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        ::execlp("ntfs-3g", "ntfs-3g", "-o", "no_detach", image.c_str(), directory.c_str(), (char*)nullptr);
        ::_exit(127);
    }
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    for (int i = 0; i < 1000; ++i) {
        if (isMountPoint(directory))
            return;
        int status = 0;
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
    for (int attempt = 0; attempt < 50 && isMountPoint(m_directory); ++attempt) {
        if (std::system(("umount " + shellQuoted(m_directory) + " 2>/dev/null").c_str()) == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    int status = 0;
    ::waitpid(m_pid, &status, 0);
}

void makeNTFSImage(const std::filesystem::path& image, std::uint64_t sizeBytes, std::int64_t clusterSize)
{
    { std::ofstream create(image, std::ios::binary | std::ios::trunc); }
    std::filesystem::resize_file(image, sizeBytes);
    CommandResult made =
        runCommand("mkntfs -F -q -Q -c " + std::to_string(clusterSize) + " " + shellQuoted(image.string()));
    if (made.status != 0)
        throw std::runtime_error("mkntfs failed: " + made.err);
}

std::filesystem::path makeFixtureImage(const std::filesystem::path& directory, std::int64_t clusterSize,
                                       std::int64_t sectorSize)
{
    CommandResult made = runCommand(shellQuoted(BRELVARO_FIXTURE_SCRIPT) + " " + shellQuoted(directory.string()) +
                                    " " + std::to_string(clusterSize) + " " + std::to_string(sectorSize));
    if (made.status != 0)
        throw std::runtime_error("make-ntfs-fixture failed: " + made.err);
    return directory / "image.img";
}

void writeFile(const std::filesystem::path& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void copyImage(const std::filesystem::path& from, const std::filesystem::path& to)
{
    CommandResult copied = runCommand("cp --sparse=always " + shellQuoted(from.string()) + " " + shellQuoted(to.string()));
    if (copied.status != 0)
        throw std::runtime_error("cp failed: " + copied.err);
}
