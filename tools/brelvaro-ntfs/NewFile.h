#pragma once
// A file that a command creates and fills: removed again unless the command
// calls keep(), so that a failed put or import leaves no half-written file
// under the new name. A file that existed before is never removed.
#include <cstdint>
#include <string>

namespace brelvaro::ntfs {
class NTFSVolume;
}

namespace brelvaro::ntfscli {

class NewFile {
public:
    // Creates the file; throws what NTFSVolume::create throws.
    NewFile(ntfs::NTFSVolume& volume, std::uint64_t directory, std::string name);
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    std::uint64_t record() const { return m_record; }
    void keep() { m_kept = true; }

private:
    ntfs::NTFSVolume& m_volume;
    std::uint64_t m_directory;
    std::string m_name;
    std::uint64_t m_record;
    bool m_kept = false;
};

} // namespace brelvaro::ntfscli
