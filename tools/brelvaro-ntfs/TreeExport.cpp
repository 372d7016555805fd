/*
 * Walks a volume directory recursively and recreates each listed entry on the host. The public
 * overloads start at depth 0; from there copyContents and copyEntry call each other, passing the
 * host path and a display path for messages along. Entered directories and the first host path of
 * multiply named files are remembered for the life of the object, across calls. Errors other than
 * io are caught per entry and counted by skip.
 */
#include "tools/brelvaro-ntfs/TreeExport.h"

#include <ostream>

#include "extension/device/NTFSError.h"
#include "extension/ntfs/DirEntry.h"
#include "extension/ntfs/NTFSVolume.h"
#include "tools/brelvaro-ntfs/Commands.h"
#include "tools/brelvaro-ntfs/HostFile.h"
#include "tools/brelvaro-ntfs/StreamCopy.h"
#include "tools/brelvaro-ntfs/TransferProgress.h"

namespace brelvaro::ntfscli {

namespace {
std::string childDisplay(const std::string& parent, const std::string& name)
{
    // The root already ends in a slash: "/" and "a" give "/a", while "/a" and "b" give "/a/b".
    return (parent == "/" ? "" : parent) + "/" + name;
}
} // namespace

bool unsafeHostName(const std::string& name)
{
    return name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos
        || name.find('\0') != std::string::npos;
}

TreeExport::TreeExport(ntfs::NTFSVolume& volume, std::ostream& err) : m_volume(volume), m_err(err) {}

void TreeExport::copyContents(std::uint64_t directory, const std::filesystem::path& hostDirectory,
                              const std::string& display)
{
    copyContents(directory, hostDirectory, display, 0);
}

void TreeExport::copyEntry(std::uint64_t record, const std::string& name, const std::filesystem::path& hostDirectory,
                           const std::string& display)
{
    copyEntry(record, name, hostDirectory, display, 0);
}

void TreeExport::copyContents(std::uint64_t directory, const std::filesystem::path& hostDirectory,
                              const std::string& display, std::size_t depth)
{
    // Marked before its entries are visited, so a descendant leading back here is refused in
    // copyEntry.
    m_entered.insert(directory);
    for (const ntfs::DirEntry& entry : m_volume.list(directory, false)) {
        if (!ntfs::isListed(entry))
            continue;
        copyEntry(entry.recordNumber, entry.name, hostDirectory, childDisplay(display, entry.name), depth + 1);
    }
}

void TreeExport::copyEntry(std::uint64_t record, const std::string& name, const std::filesystem::path& hostDirectory,
                           const std::string& display, std::size_t depth)
{
    // Must come before the path is joined: an absolute right-hand side would replace
    // hostDirectory, and ".." would climb out of it.
    if (unsafeHostName(name)) {
        skip(display, "Name ist auf diesem System nicht möglich");
        return;
    }
    const std::filesystem::path hostPath = hostDirectory / name;
    // One damaged file or directory must not end the export of the rest; a
    // failing device or host does.
    try {
        ntfs::NTFSVolume::FileInfo info = m_volume.info(record);
        // Links are handled before the directory branch, so a link to a directory is recreated and
        // not walked into.
        if (std::optional<std::string> target = m_volume.linkTarget(record)) {
            makeHostLink(hostPath, *target);
            return;
        }
        if (!info.isDirectory && info.linkCount > 1) {
            // emplace leaves an earlier path in place, so the second and later names of a record
            // are linked to the first host path.
            auto [first, added] = m_linked.emplace(record, hostPath);
            if (!added) {
                makeHostHardLink(first->second, hostPath);
                return;
            }
        }
        if (!info.isDirectory) {
            copyFile(record, hostPath);
            setHostModificationTime(hostPath, info.modified);
            return;
        }
        if (m_entered.count(record)) {
            skip(display, "Ordner kommt im Baum schon vor (Zyklus)");
            return;
        }
        // Entries of the starting directory have depth 1 after copyContents, so a directory at
        // depth 255 is still created and its subdirectories are skipped.
        if (depth >= maxDepth) {
            skip(display, "zu tief verschachtelt");
            return;
        }
        makeHostDirectory(hostPath);
        copyContents(record, hostPath, display, depth);
        // Creating entries changes a host directory's modification time, so it is set after the
        // contents.
        setHostModificationTime(hostPath, info.modified);
    } catch (const device::NTFSError& error) {
        // An io error passes this same test at each outer level and so leaves the whole walk.
        if (error.kind() == device::NTFSError::Kind::io)
            throw;
        skip(display, error.description());
    }
}

void TreeExport::copyFile(std::uint64_t record, const std::filesystem::path& hostPath)
{
    ntfs::AttrStream stream = m_volume.dataStream(record);
    HostFile file(hostPath);
    copyStream(m_volume, stream, file.stream(), hostPath.string());
    // Reached only when the whole stream was written and flushed, as copyStream throws otherwise.
    file.commit();
    progress::fileDone();
}

void TreeExport::skip(const std::string& display, const std::string& reason)
{
    // Takes the progress line away first, so that the message does not land in the middle of it.
    progress::clear();
    m_err << "Übersprungen: " << display << ": " << reason << '\n';
    ++m_skipped;
}

} // namespace brelvaro::ntfscli
