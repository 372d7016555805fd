#pragma once
// The shared container as the driver touches it. Whoever can place or
// redirect a file in it could have a device formatted by a driver that runs
// with more rights, so the directory and every folder above it must belong
// to root or the driver's own user and be writable by nobody else, and a
// file is used only when it is a regular file of root or that user,
// writable by nobody else, and not a symbolic link. Files that fail this are
// refused with a reason, never followed.
// Holds the opened directory for its lifetime: every access goes through
// that descriptor, so a folder put in its place later is never touched.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace brelvaro::framework {

class ContainerDirectory {
public:
    explicit ContainerDirectory(const std::filesystem::path& directory);
    ~ContainerDirectory();
    ContainerDirectory(const ContainerDirectory&) = delete;
    ContainerDirectory& operator=(const ContainerDirectory&) = delete;

    // The directory with links resolved; empty when it could not be opened.
    const std::filesystem::path& path() const { return m_path; }

    struct Read {
        enum class Status { read, missing, refused, failed };
        Status status = Status::missing;
        std::string bytes;  // when read
        std::string reason; // German, when refused
    };
    // A file directly in the directory, of at most maxBytes.
    Read read(std::string_view name, std::size_t maxBytes) const;
    // As read, for a file whose content does not matter: status read when it
    // would be used.
    Read inspect(std::string_view name) const;
    // Removes the name itself (never what it points to); false when it could not.
    bool remove(std::string_view name) const;
    // Replaces the file as a whole: readers see the old bytes or the new ones.
    bool replace(std::string_view name, std::string_view bytes) const;

private:
    // The file opened for reading when it may be used, else -1 with the status in result.
    int openTrusted(std::string_view name, Read& result) const;
    std::string shown(std::string_view name) const;

    std::filesystem::path m_path;
    int m_fd = -1;
    std::string m_refusal; // why the directory is not trusted; empty when it is
};

} // namespace brelvaro::framework
