#pragma once
// The host side of export: a file being written, removed again unless the
// copy completes, and the directory and time helpers around it. Host
// failures throw NTFSError::io naming the host path.
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "extension/device/Clock.h"

namespace brelvaro::ntfscli {

class HostFile {
public:
    // Creates or truncates the file.
    explicit HostFile(std::filesystem::path path);
    ~HostFile();
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;

    std::ostream& stream() { return m_stream; }
    const std::filesystem::path& path() const { return m_path; }
    // Closes the file and keeps it.
    void commit();

private:
    std::filesystem::path m_path;
    std::ofstream m_stream;
    bool m_committed = false;
};

// Creates the directory unless it already exists as one.
void makeHostDirectory(const std::filesystem::path& path);
// A symbolic link to target, or one more name of the host file existing;
// either takes the place of a file or link of that name.
void makeHostLink(const std::filesystem::path& path, const std::string& target);
void makeHostHardLink(const std::filesystem::path& existing, const std::filesystem::path& path);

// Dates the host cannot store (far outside 1900–2200) leave the time as it is.
void setHostModificationTime(const std::filesystem::path& path, device::Date date);

// The host file's modification time to the nanosecond; nullopt when the host
// cannot tell.
std::optional<device::Date> hostModificationTime(const std::filesystem::path& path);

} // namespace brelvaro::ntfscli
