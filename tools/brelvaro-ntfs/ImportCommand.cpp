// import: copies a host directory tree onto the volume.
#include <ostream>

#include "Arguments.h"
#include "Commands.h"
#include "HostFile.h"
#include "ParentPath.h"
#include "TreeImport.h"
#include "VolumePath.h"
#include "device/NTFSError.h"
#include "ntfs/NTFSVolume.h"
#include "device/SystemMessage.h"

namespace {
// The directory at path, created with the directories on the way when missing.
std::uint64_t destinationDirectory(NTFSVolume& volume, const std::string& path, bool& created)
{
    std::uint64_t directory = NTFSVolume::rootRecord;
    std::string walked;
    for (std::string_view part : pathComponents(path)) {
        walked.append(1, '/').append(part);
        std::optional<DirEntry> entry = findEntry(volume, directory, part);
        if (!entry) {
            directory = volume.create(directory, part, true);
            created = true;
        } else if (!entry->isDirectory) {
            throw NTFSError::notFound("Ordner " + walked);
        } else {
            // Asked before the copy starts, which would skip every entry one by one.
            volume.requireUnprotected(directory, entry->recordNumber);
            directory = entry->recordNumber;
        }
    }
    return directory;
}
} // namespace

int importCommand(NTFSVolume& volume, const Arguments& arguments, std::ostream& err)
{
    const std::filesystem::path host = arguments.operands[1];
    std::error_code error;
    if (!std::filesystem::is_directory(host, error))
        throw NTFSError::io(host.string() + ": " + (error ? systemMessage(error.value()) : "kein Ordner"));
    bool created = false;
    std::uint64_t destination
        = destinationDirectory(volume, arguments.operands.size() > 2 ? arguments.operands[2] : "/", created);

    TreeImport tree(volume, err, arguments.image());
    tree.copyContents(host, destination);
    // A directory this import made stands for the host directory itself.
    if (created)
        if (std::optional<Date> modified = hostModificationTime(host))
            volume.setTimes(destination, std::nullopt, modified, std::nullopt);

    if (tree.skippedCount() == 0)
        return 0;
    std::size_t skipped = tree.skippedCount();
    err << "Import unvollständig: " << skipped << (skipped == 1 ? " Eintrag" : " Einträge") << " übersprungen\n";
    return exitIncomplete;
}
