#pragma once
// Copies host directory trees onto the volume: directories, regular files,
// each file's content in bounded chunks and its modification time, and
// symbolic links; host files of several names become one file of those
// names. Whatever cannot be copied (devices, sockets, pipes, names NTFS
// refuses, host files that cannot be opened, a name that already stands for
// something of another kind or for an earlier file of this import, which is
// how names that differ in case alone meet) is reported on err and skipped;
// failures of the device, of reading the host and a full volume end the
// import. Existing directories are merged into, existing files replaced.
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "extension/device/Clock.h"

namespace brelvaro::ntfs {
struct DirEntry;
}
namespace brelvaro::ntfs {
class NTFSVolume;
}

namespace brelvaro::ntfscli {

class TreeImport {
public:
    // Deeper trees are reported and skipped rather than followed.
    static constexpr std::size_t maxDepth = 256;

    // image: the file being written, which is skipped should the tree hold it.
    TreeImport(ntfs::NTFSVolume& volume, std::ostream& err, const std::filesystem::path& image);

    // Copies what hostDirectory holds into directory.
    void copyContents(const std::filesystem::path& hostDirectory, std::uint64_t directory);

    std::size_t skippedCount() const { return m_skipped; }

private:
    void copyContents(const std::filesystem::path& hostDirectory, std::uint64_t directory, std::size_t depth);
    void copyEntry(const std::filesystem::directory_entry& host, std::uint64_t directory, std::size_t depth);
    void copyDirectory(const std::filesystem::path& host, std::uint64_t directory, const std::string& name,
                       const std::optional<ntfs::DirEntry>& existing, std::size_t depth);
    void copyFile(const std::filesystem::path& host, std::uint64_t directory, const std::string& name,
                  const std::optional<ntfs::DirEntry>& existing);
    void copyLink(const std::filesystem::path& host, std::uint64_t directory, const std::string& name);
    // Why the entry is not copied, or nullopt.
    std::optional<std::string> refusal(const std::filesystem::directory_entry& host, const std::string& name);
    void skip(const std::filesystem::path& host, const std::string& reason);

    ntfs::NTFSVolume& m_volume;
    std::ostream& m_err;
    std::filesystem::path m_image;
    std::optional<std::uintmax_t> m_imageSize;
    std::set<std::uint64_t> m_written;
    // Host files of several names copied so far: (device, inode) -> record.
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> m_hostLinks;
    // Symbolic links wait until the tree is copied: a link to a directory
    // is made as one only when that directory is there.
    struct PendingLink {
        std::filesystem::path host;
        std::uint64_t directory = 0;
        std::string name;
    };
    std::vector<PendingLink> m_pendingLinks;
    // The host times given to the directories copied, set again after their links.
    std::map<std::uint64_t, device::Date> m_directoryTimes;
    std::size_t m_skipped = 0;
};

} // namespace brelvaro::ntfscli
