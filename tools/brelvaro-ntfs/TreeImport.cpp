/*
 * Walks a host tree recursively and recreates it on the volume in two passes. The first creates or
 * merges directories and copies files, while symbolic links are only queued; the second, in the
 * public copyContents, makes the links and then restores the directory times. copyEntry checks
 * each entry against refusal and against what the volume already holds before it passes it on. The
 * set of records written, shared by both passes, keeps one host entry from overwriting another of
 * the same import.
 */
#include "tools/brelvaro-ntfs/TreeImport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <ostream>
#include <vector>

#include "extension/device/NTFSError.h"
#include "extension/device/SystemMessage.h"
#include "extension/device/Unicode.h"
#include "extension/ntfs/NTFSVolume.h"
#include "tools/brelvaro-ntfs/ContentWrite.h"
#include "tools/brelvaro-ntfs/HostFile.h"
#include "tools/brelvaro-ntfs/HostInput.h"
#include "tools/brelvaro-ntfs/NameEncoding.h"
#include "tools/brelvaro-ntfs/NewFile.h"
#include "tools/brelvaro-ntfs/ParentPath.h"
#include "tools/brelvaro-ntfs/TransferProgress.h"

namespace brelvaro::ntfscli {

namespace {
namespace fs = std::filesystem;

// What one entry may fail with and the rest still be copied; a failing device,
// a full volume or damage on it ends the import.
bool skipsEntryOnly(const device::NTFSError& error)
{
    using Kind = device::NTFSError::Kind;
    // Kinds not listed here, io among them, are rethrown by the callers and so end the import.
    return error.kind() == Kind::unsupported || error.kind() == Kind::exists || error.kind() == Kind::invalidName
        || error.kind() == Kind::nameTooLong || error.kind() == Kind::notFound || error.kind() == Kind::notEmpty;
}

std::string kindReason(fs::file_type type)
{
    switch (type) {
    case fs::file_type::block:
    case fs::file_type::character: return "Gerätedatei";
    case fs::file_type::fifo: return "benannte Pipe";
    case fs::file_type::socket: return "Socket";
    default: return "weder Datei noch Ordner";
    }
}
} // namespace

TreeImport::TreeImport(ntfs::NTFSVolume& volume, std::ostream& err, const fs::path& image)
    : m_volume(volume)
    , m_err(err)
    , m_image(image)
{
    // The error_code overloads keep a failed lookup from throwing. When image is not a regular
    // file, such as a block device, m_imageSize stays empty and refusal skips its comparison with
    // the image.
    std::error_code error;
    if (fs::is_regular_file(image, error))
        m_imageSize = fs::file_size(image, error);
}

void TreeImport::copyContents(const fs::path& hostDirectory, std::uint64_t directory)
{
    copyContents(hostDirectory, directory, 0);
    // The queue is emptied before it is worked through, so a further call on the same object does
    // not make these links again.
    std::vector<PendingLink> links = std::move(m_pendingLinks);
    m_pendingLinks.clear();
    std::set<std::uint64_t> linkedInto;
    for (const PendingLink& link : links) {
        // The same division of errors as in copyEntry, whose own handler is long left by the time
        // a queued link is made.
        try {
            copyLink(link.host, link.directory, link.name);
            linkedInto.insert(link.directory);
        } catch (const device::NTFSError& error) {
            if (!skipsEntryOnly(error))
                throw;
            skip(link.host, error.description());
        }
    }
    // Making or replacing a link changes its directory after copyDirectory had set the time, so
    // the recorded time is set once more. Directories without a recorded time, such as a
    // destination the import did not copy itself, are left as they are.
    for (std::uint64_t linked : linkedInto)
        if (auto time = m_directoryTimes.find(linked); time != m_directoryTimes.end())
            m_volume.setTimes(linked, std::nullopt, time->second, std::nullopt);
}

void TreeImport::copyContents(const fs::path& hostDirectory, std::uint64_t directory, std::size_t depth)
{
    // The listing is read completely before anything is copied. If reading it fails half-way, the
    // directory is reported once and none of its entries are copied, instead of an arbitrary part
    // of them.
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    for (fs::directory_iterator it(hostDirectory, error), end; !error && it != end; it.increment(error))
        entries.push_back(*it);
    if (error) {
        skip(hostDirectory, device::systemMessage(error.value()));
        return;
    }
    // In name order, so that of two names that differ in case alone the same one wins every time.
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    for (const fs::directory_entry& entry : entries)
        copyEntry(entry, directory, depth + 1);
}

void TreeImport::copyEntry(const fs::directory_entry& host, std::uint64_t directory, std::size_t depth)
{
    const std::string name = host.path().filename().string();
    // Comes before the lookup, so that only names which are valid UTF-8 and accepted by
    // validateName are searched for or created on the volume.
    if (std::optional<std::string> reason = refusal(host, name)) {
        skip(host.path(), *reason);
        return;
    }
    std::error_code ignored;
    // Does not follow links, so a link to a directory counts as a link here and its target is not
    // walked.
    const fs::file_type type = host.symlink_status(ignored).type();
    const bool isDirectory = type == fs::file_type::directory;
    std::optional<ntfs::DirEntry> existing = findEntry(m_volume, directory, name);
    // These checks run before anything is written, so a refused entry leaves the existing one
    // untouched. With A.txt and a.txt in one host directory, A.txt sorts first and is written;
    // a.txt then finds that record in m_written and is reported.
    if (existing) {
        // An earlier name of this import that matches without regard to
        // case, or an entry of the other kind.
        if (m_written.count(existing->recordNumber) || existing->isDirectory != isDirectory) {
            skip(host.path(), device::NTFSError::exists(existing->name).description());
            return;
        }
        if (m_volume.isProtected(directory, existing->recordNumber)) {
            skip(host.path(), device::NTFSError::notPermitted().description());
            return;
        }
    }
    try {
        // A link is only queued, so what was found under its name may have changed by the time it
        // is made; copyLink therefore looks the name up again instead of receiving existing.
        if (isDirectory)
            copyDirectory(host.path(), directory, name, existing, depth);
        else if (type == fs::file_type::symlink)
            m_pendingLinks.push_back({host.path(), directory, name});
        else
            copyFile(host.path(), directory, name, existing);
    } catch (const device::NTFSError& error) {
        if (!skipsEntryOnly(error))
            throw;
        skip(host.path(), error.description());
    }
}

// Returns the first reason that applies, going from the name's encoding through the host type and
// the volume's naming rules to the image itself. It writes nothing, neither to the volume nor to
// err; copyEntry reports the reason.
std::optional<std::string> TreeImport::refusal(const fs::directory_entry& host, const std::string& name)
{
    if (std::optional<std::string> fault = utf8Fault(name))
        return "Name ist kein gültiges UTF-8 (" + *fault + ")";
    std::error_code error;
    fs::file_type type = host.symlink_status(error).type();
    if (error)
        return device::systemMessage(error.value());
    if (type != fs::file_type::regular && type != fs::file_type::directory && type != fs::file_type::symlink)
        return kindReason(type);
    // validateName reports by throwing; the error is turned into a reason here because copyEntry
    // calls refusal outside its own try block.
    try {
        ntfs::NTFSVolume::validateName(name);
    } catch (const device::NTFSError& invalid) {
        return invalid.description();
    }
    // The size comparison is a cheap filter that spares most files the call to equivalent. That
    // call compares the files themselves, not the spelling of their paths, so the image is also
    // recognised under another hard-linked name.
    if (type == fs::file_type::regular && m_imageSize && host.file_size(error) == *m_imageSize
        && fs::equivalent(host.path(), m_image, error))
        return "das Abbild selbst";
    return std::nullopt;
}

void TreeImport::copyDirectory(const fs::path& host, std::uint64_t directory, const std::string& name,
                               const std::optional<ntfs::DirEntry>& existing, std::size_t depth)
{
    // Checked before create, so a refused directory leaves no empty one behind. Entries of the
    // starting directory have depth 1; a directory at depth 255 is still copied, one at 256 is
    // skipped.
    if (depth >= maxDepth) {
        skip(host, "zu tief verschachtelt");
        return;
    }
    std::optional<device::Date> modified = hostModificationTime(host);
    std::uint64_t record = existing ? existing->recordNumber : m_volume.create(directory, name, true).record;
    // Merged directories are marked as well as new ones, so a later host name matching the same
    // entry is refused instead of being merged into it too.
    m_written.insert(record);
    copyContents(host, record, depth);
    // After the contents, so that nothing written into the directory comes after its time.
    if (modified) {
        m_volume.setTimes(record, std::nullopt, modified, std::nullopt);
        // Kept for the link pass in copyContents, which may change this directory again.
        m_directoryTimes[record] = *modified;
    }
}

void TreeImport::copyLink(const fs::path& host, std::uint64_t directory, const std::string& name)
{
    std::error_code error;
    // Reads the link's own text without resolving it, so the target need not exist on the host.
    fs::path target = fs::read_symlink(host, error);
    if (error) {
        skip(host, device::systemMessage(error.value()));
        return;
    }
    // A link takes the place of a file or link of its name, as a file does,
    // but not of anything this import wrote.
    if (std::optional<ntfs::DirEntry> existing = findEntry(m_volume, directory, name)) {
        // An existing directory blocks the link unless it is itself a link entry; removing a real
        // directory here would take its place in the tree away.
        if (m_written.count(existing->recordNumber) || (existing->isDirectory && !ntfs::isLinkEntry(*existing))) {
            skip(host, device::NTFSError::exists(existing->name).description());
            return;
        }
        // A link with the same spelling and target is kept as it is, so repeating an import does
        // not rewrite it. It is still marked as written, so that a later link of a matching name
        // cannot replace it. A name that differs in case fails the comparison, and the link is
        // made anew with the host's spelling.
        if (existing->name == name && m_volume.linkTarget(existing->recordNumber) == target.string()) {
            m_written.insert(existing->recordNumber);
            return;
        }
        // The old entry goes first, under its stored spelling, to free the name for the new link.
        m_volume.remove(directory, existing->name);
    }
    m_written.insert(m_volume.symlink(directory, name, target.string()).record);
}

void TreeImport::copyFile(const fs::path& host, std::uint64_t directory, const std::string& name,
                          const std::optional<ntfs::DirEntry>& existing)
{
    // A further name of a host file copied before becomes a further name of its copy.
    struct stat status {};
    std::optional<std::pair<std::uint64_t, std::uint64_t>> hostFile;
    // Inode numbers are unique only within one device, so the key holds both. Files with a single
    // name are not tracked, which keeps the map small; if lstat fails, the file is simply copied
    // as one of these.
    if (::lstat(host.c_str(), &status) == 0 && status.st_nlink > 1)
        hostFile.emplace(std::uint64_t(status.st_dev), std::uint64_t(status.st_ino));
    // Applies only when the name is free on the volume; an existing file has its content replaced
    // below instead. The linked record is already in m_written from its first copy, so nothing is
    // added here.
    if (hostFile && !existing) {
        if (auto copied = m_hostLinks.find(*hostFile); copied != m_hostLinks.end()) {
            m_volume.link(copied->second, directory, name);
            return;
        }
    }
    // Opening a stream need not set errno, so it is cleared to tell a real cause from a leftover
    // one; without a cause the general text is used.
    errno = 0;
    std::ifstream stream(host, std::ios::binary);
    if (!stream) {
        skip(host, errno ? device::systemMessage(errno) : "nicht lesbar");
        return;
    }
    std::optional<device::Date> modified = hostModificationTime(host);
    HostInput input(stream, host.string());
    // Shared by new and existing files. The time follows the content so that writing does not
    // overwrite it, and the record is marked as written only when both steps have succeeded.
    auto fill = [&](std::uint64_t record) {
        replaceContent(m_volume, record, input);
        if (modified)
            m_volume.setTimes(record, std::nullopt, modified, std::nullopt);
        m_written.insert(record);
    };
    if (existing) {
        fill(existing->recordNumber);
        return;
    }
    NewFile file(m_volume, directory, name);
    fill(file.record());
    // Reached only when fill returned without throwing. The same holds for the entry in
    // m_hostLinks, so further names are not linked to a copy that failed.
    file.keep();
    if (hostFile)
        m_hostLinks.emplace(*hostFile, file.record());
}

void TreeImport::skip(const fs::path& host, const std::string& reason)
{
    // The progress line may be on the same terminal as err, so it is removed before the message is
    // written.
    progress::clear();
    m_err << "Übersprungen: " << host.string() << ": " << reason << '\n';
    ++m_skipped;
}

} // namespace brelvaro::ntfscli
