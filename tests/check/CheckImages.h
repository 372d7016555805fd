#pragma once
// Images for the checker tests, made at test time: mkntfs on a sparse file,
// filled through an ntfs-3g mount that is always unmounted again, or the
// project's full fixture image; plus running commands and temporary places.
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>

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
    ScopedMount(const std::filesystem::path& image, const std::filesystem::path& directory);
    ~ScopedMount();
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;
    std::filesystem::path operator/(const std::string& name) const { return m_directory / name; }

private:
    std::filesystem::path m_directory;
    pid_t m_pid = -1;
};

// A sparse file of sizeBytes formatted by mkntfs (quick format).
void makeNTFSImage(const std::filesystem::path& image, std::uint64_t sizeBytes, std::int64_t clusterSize);
// The fully filled fixture image (every kind of content ntfs-3g writes) in
// directory, which must not exist yet; returns the image's path.
std::filesystem::path makeFixtureImage(const std::filesystem::path& directory, std::int64_t clusterSize,
                                       std::int64_t sectorSize);

void writeFile(const std::filesystem::path& path, const std::string& content);
std::string readFile(const std::filesystem::path& path);
// A sparse copy.
void copyImage(const std::filesystem::path& from, const std::filesystem::path& to);
