#include "tools/brelvaro-ntfs/NewFile.h"

#include "extension/device/NTFSError.h"
#include "extension/ntfs/NTFSVolume.h"

namespace brelvaro::ntfscli {

NewFile::NewFile(ntfs::NTFSVolume& volume, std::uint64_t directory, std::string name)
    : m_volume(volume)
    , m_directory(directory)
    , m_name(std::move(name))
    , m_record(volume.create(directory, m_name, false).record)
{
}

NewFile::~NewFile()
{
    if (m_kept)
        return;
    // The failure that brought us here is already on its way to the user; a
    // device that fails again keeps the partial file, which is all we can do.
    try {
        m_volume.remove(m_directory, m_name);
    } catch (const device::NTFSError&) {
    }
}

} // namespace brelvaro::ntfscli
