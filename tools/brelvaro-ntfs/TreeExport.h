#pragma once
// Copies files and directory trees from the volume to host directories:
// symbolic links as links, a file of several names as one host file of as
// many of those names as the export reaches.
// Everything that cannot be copied is reported on err and skipped; only
// device and host failures (NTFSError::io) end the export. Remembers every
// directory it entered, so that a damaged volume whose directories form a
// cycle is still walked once.
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <set>
#include <string>

namespace brelvaro::ntfs {
class NTFSVolume;
}

namespace brelvaro::ntfscli {

class TreeExport {
public:
    // Deeper trees are reported and skipped rather than followed.
    static constexpr std::size_t maxDepth = 256;

    TreeExport(ntfs::NTFSVolume& volume, std::ostream& err);

    // Copies the contents of directory into hostDirectory, which exists.
    void copyContents(std::uint64_t directory, const std::filesystem::path& hostDirectory,
                      const std::string& display);
    // Copies the file or directory at record to hostDirectory / name.
    void copyEntry(std::uint64_t record, const std::string& name, const std::filesystem::path& hostDirectory,
                   const std::string& display);

    std::size_t skippedCount() const { return m_skipped; }

private:
    void copyContents(std::uint64_t directory, const std::filesystem::path& hostDirectory,
                      const std::string& display, std::size_t depth);
    void copyEntry(std::uint64_t record, const std::string& name, const std::filesystem::path& hostDirectory,
                   const std::string& display, std::size_t depth);
    void copyFile(std::uint64_t record, const std::filesystem::path& hostPath);
    void skip(const std::string& display, const std::string& reason);

    ntfs::NTFSVolume& m_volume;
    std::ostream& m_err;
    std::set<std::uint64_t> m_entered;
    // Files of several names, by record: where the first name went.
    std::map<std::uint64_t, std::filesystem::path> m_linked;
    std::size_t m_skipped = 0;
};

// True for names that would leave the target directory or cannot be host names.
bool unsafeHostName(const std::string& name);

} // namespace brelvaro::ntfscli
