// import: copies a host directory tree onto the volume.
#include <ostream>

#include "extension/device/NTFSError.h"
#include "extension/device/SystemMessage.h"
#include "extension/ntfs/NTFSVolume.h"
#include "tools/brelvaro-ntfs/Arguments.h"
#include "tools/brelvaro-ntfs/Commands.h"
#include "tools/brelvaro-ntfs/HostFile.h"
#include "tools/brelvaro-ntfs/ParentPath.h"
#include "tools/brelvaro-ntfs/TransferProgress.h"
#include "tools/brelvaro-ntfs/TreeImport.h"
#include "tools/brelvaro-ntfs/VolumePath.h"

namespace brelvaro::ntfscli {

namespace {
// The directory at path, created with the directories on the way when missing.
std::uint64_t destinationDirectory(ntfs::NTFSVolume& volume, const std::string& path, bool& created)
{
    std::uint64_t directory = ntfs::NTFSVolume::rootRecord;
    std::string walked;
    for (std::string_view part : ntfs::pathComponents(path)) {
        walked.append(1, '/').append(part);
        std::optional<ntfs::DirEntry> entry = findEntry(volume, directory, part);
        if (!entry) {
            directory = volume.create(directory, part, true).record;
            created = true;
        } else if (!entry->isDirectory) {
            throw device::NTFSError::notFound("Ordner " + walked);
        } else {
            // Asked before the copy starts, which would skip every entry one by one.
            volume.requireUnprotected(directory, entry->recordNumber);
            directory = entry->recordNumber;
        }
    }
    return directory;
}
} // namespace

namespace {
// The bytes of the regular files below host, for the time left; what cannot
// be read counts as nothing.
std::uint64_t hostBytes(const std::filesystem::path& host)
{
    std::uint64_t total = 0;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(host, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        if (it->is_regular_file(ignored) && !it->is_symlink(ignored))
            total += it->file_size(ignored) == std::uintmax_t(-1) ? 0 : it->file_size(ignored);
    }
    return total;
}
} // namespace

int importCommand(ntfs::NTFSVolume& volume, const Arguments& arguments, std::ostream& err)
{
    const std::filesystem::path host = arguments.operands[1];
    std::error_code error;
    if (!std::filesystem::is_directory(host, error)) {
        if (error)
            throw device::NTFSError::io(host.string() + ": " + device::systemMessage(error.value()));
        throw device::NTFSError::invalidArgument(host.string() + ": kein Ordner");
    }
    bool created = false;
    std::uint64_t destination
        = destinationDirectory(volume, arguments.operands.size() > 2 ? arguments.operands[2] : "/", created);

    progress::expectBytes(hostBytes(host));
    TreeImport tree(volume, err, arguments.image());
    tree.copyContents(host, destination);
    // A directory this import made stands for the host directory itself.
    if (created)
        if (std::optional<device::Date> modified = hostModificationTime(host))
            volume.setTimes(destination, std::nullopt, modified, std::nullopt);

    if (tree.skippedCount() == 0)
        return 0;
    std::size_t skipped = tree.skippedCount();
    progress::clear();
    err << "Import unvollständig: " << skipped << (skipped == 1 ? " Eintrag" : " Einträge") << " übersprungen\n";
    return exitIncomplete;
}

} // namespace brelvaro::ntfscli
