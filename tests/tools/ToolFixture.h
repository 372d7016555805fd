#pragma once
// Test-time helpers for the tool tests: temporary directories, running shell
// commands, NTFS images made with mkntfs and filled through an ntfs-3g mount
// that is always unmounted again.
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>

#include "extension/device/Bytes.h"

namespace tooltest {

// A fresh directory under the system's temporary directory, removed with
// everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

struct CommandResult {
    int status = -1; // exit status; -1 when the command did not exit normally
    std::string out;
    std::string err;
};

// Runs a /bin/sh command line and collects both outputs.
CommandResult runCommand(const std::string& commandLine);
std::string shellQuoted(const std::string& text);

// An ntfs-3g mount in a directory of its own. ntfs-3g runs in the foreground
// as our child, so the destructor can wait until it has written everything.
class ScopedMount {
public:
    ScopedMount(const std::filesystem::path& image, const std::filesystem::path& directory,
                const std::string& options = "");
    ~ScopedMount();
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;
    const std::filesystem::path& path() const { return m_directory; }
    std::filesystem::path operator/(const std::string& name) const { return m_directory / name; }

private:
    std::filesystem::path m_directory;
    pid_t m_pid = -1;
};

// A sparse file of sizeBytes formatted by mkntfs (quick format). Throws
// std::runtime_error when mkntfs fails.
void makeNTFSImage(const std::filesystem::path& image, std::uint64_t sizeBytes, const std::string& label);

// Bytes that do not repeat within megabytes, from a seed.
brelvaro::device::Bytes patternBytes(std::size_t count, std::uint32_t seed);
void writeFile(const std::filesystem::path& path, const std::string& text);
void writeFile(const std::filesystem::path& path, const brelvaro::device::Bytes& bytes);
std::string readFile(const std::filesystem::path& path);

// ntfsls output without the "." and ".." lines it adds to directories.
std::string withoutDotEntries(const std::string& listing);

// True when this process may mount through FUSE (root with /dev/fuse).
bool canMountNTFS();

} // namespace tooltest
