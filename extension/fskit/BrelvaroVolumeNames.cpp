// Requests on names: lookup, listing, create, remove and rename.
#include <cerrno>

#include "extension/device/NTFSError.h"
#include "extension/fskit/BrelvaroVolume.h"
#include "extension/fskit/DirectoryListing.h"
#include "extension/ntfs/AttrType.h"
#include "extension/ntfs/DirectoryWalk.h"
#include "extension/ntfs/FileNameValue.h"
#include "extension/ntfs/IndexEntry.h"
#include "extension/ntfs/MFTRecord.h"
#include "platform/fskit/FSError.h"

namespace brelvaro::fskit {

// Asks the last listing page first and searches the index only when that page has no answer, so a
// null from keptEntry() does not mean that the name is missing. Both replies come after the
// guard's scope has closed, so the callback does not run under m_lock. The name sent back is the
// stored one, which can be spelled differently from the one asked for.
void BrelvaroVolume::lookupItem(const framework::FSFileName& name, const framework::FSItemRef& directory, framework::FSItemReply reply)
{
    framework::FSItemRef found;
    framework::FSFileName storedName;
    std::exception_ptr error;
    {
        std::lock_guard<ReaderWriterLock> guard(m_lock);
        try {
            NTFSItem& parent = directoryItem(directory);
            if (ListedEntry* listed = keptEntry(parent, name)) {
                const ntfs::DirEntry& entry = listed->entry;
                // A listing with attributes may have read the record's sequence number, and then
                // the item is made from a full file reference. Without it only the record number
                // is at hand.
                found = listed->sequence ? item(ntfs::FileReference(entry.recordNumber, *listed->sequence), entry.isDirectory)
                                         : item(entry.recordNumber, entry.isDirectory);
                storedName = framework::FSFileName(entry.name);
            } else {
                // The kept page was already matched against the parent's sequence number and the
                // write count; on this path the parent has to be checked before its index is
                // searched.
                m_core->requireCurrent(parent.reference());
                // A missing name is an ordinary answer, not worth a log line or a throw.
                if (std::optional<ntfs::DirEntry> entry = findEntry(parent.number(), name)) {
                    found = item(entry->recordNumber, entry->isDirectory);
                    storedName = framework::FSFileName(entry->name);
                } else {
                    error = framework::fsErrorForPOSIXError(ENOENT);
                }
            }
        } catch (const device::NTFSError& ntfs) {
            // A notFound thrown from further down ends as the same ENOENT as the plain miss above
            // and does not pass through errorToFS().
            error = ntfs.kind() == device::NTFSError::Kind::notFound ? framework::fsErrorForPOSIXError(ENOENT)
                                                             : errorToFS(std::current_exception(), "lookupItem");
        } catch (...) {
            error = errorToFS(std::current_exception(), "lookupItem");
        }
    }
    if (error)
        reply(nullptr, framework::FSFileName(), error);
    else
        reply(found, storedName, nullptr);
}

// Tries the name byte for byte as given first, then in its composed form, so an entry stored in
// another spelling is still found under its own bytes. When both forms are equal, one search is
// enough.
std::optional<ntfs::DirEntry> BrelvaroVolume::findEntry(std::uint64_t directory, const framework::FSFileName& name)
{
    std::string composed = composedName(name);
    std::optional<ntfs::DirEntry> entry;
    if (name.data() != composed)
        entry = m_core->find(directory, name.data());
    if (!entry)
        entry = m_core->find(directory, composed);
    // The root directory's index holds an entry "." for the root itself. Reporting it as absent
    // keeps lookup, remove and rename from taking it for an ordinary child.
    if (entry && entry->name == ".")
        return std::nullopt;
    return entry;
}

// The pointer leads into m_listing and is good only until that listing is replaced, so use it
// under the same hold of the lock. The match is on the exact bytes; other spellings are left to
// findEntry().
ListedEntry* BrelvaroVolume::keptEntry(const NTFSItem& directory, const framework::FSFileName& name)
{
    if (m_listing && m_listing->holds(directory.number(), directory.sequence(), m_core->writeCount()))
        return m_listing->named(name.data());
    return nullptr;
}

// Turns a cookie back into the name that the walk resumes after: first from the remembered
// positions, then from the record itself. No result means that the place can't be found again,
// which enumerateDirectory() answers with an empty page and no error.
std::optional<std::u16string> BrelvaroVolume::resumeName(const NTFSItem& directory, std::uint64_t cookie)
{
    if (const std::u16string* known = m_positions.find(directory.number(), cookie))
        return *known;
    // An earlier position (seekdir): the name of the record that the cookie
    // names, while the record still has it in this directory.
    std::optional<ListingCookie> position = ListingCookie::unpack(cookie);
    // The cookie comes from the caller and can carry any record number, so it is held against the
    // size of the MFT before anything is read.
    if (!position || position->record >= m_core->mftRecordCount())
        return std::nullopt;
    ntfs::MFTRecord record = m_core->readRecord(position->record);
    if (!record.inUse())
        return std::nullopt;
    for (const ntfs::Attribute& attribute : m_core->allAttributes(std::move(record))) {
        if (attribute.type != ntfs::AttrType::fileName || !attribute.residentValue)
            continue;
        const ntfs::FileNameValue name = ntfs::FileNameValue::decode(*attribute.residentValue);
        // One record can have several names, in this directory and in others. The parent picks the
        // directory, the hash picks the name among hard links, and DOS names are passed over.
        if (name.parent.record == directory.number() && name.nameSpace != ntfs::FileNameValue::dos
            && ListingCookie::hashOf(name.name) == position->nameHash)
            return name.name;
    }
    return std::nullopt;
}

// Packs one page, starting after the entry that the cookie stands for, until the packer refuses an
// entry or the index ends. Each packed entry carries the cookie to resume after it, and its name
// is noted so that resumeName() finds it on the next call. The packed entries then become the kept
// listing that lookupItem() consults.
void BrelvaroVolume::enumerateDirectory(const framework::FSItemRef& directory, std::uint64_t startingAtCookie, std::uint64_t,
                                        std::optional<std::uint64_t> requestedAttributes,
                                        framework::FSDirectoryEntryPacker& packer,
                                        std::function<void(std::uint64_t, std::exception_ptr)> reply)
{
    // The verifier is the same for every reply and the host's own is ignored, so resuming rests on
    // the cookies alone.
    constexpr std::uint64_t verifier = 1;
    std::exception_ptr error = locked("enumerate", [&] {
        NTFSItem& listed = directoryItem(directory);
        m_core->requireCurrent(listed.reference());
        std::uint64_t cookie = startingAtCookie;
        // Only a listing without attributes contains "." and "..". The cookie packed with each
        // names what follows: "." carries 1 and ".." carries 2, so a page that is full after "."
        // goes on with "..".
        if (!requestedAttributes) {
            if (cookie == 0 && !packer.packEntry(framework::FSFileName("."), framework::FSItemType::directory, identifier(listed.number()),
                                                 1, nullptr))
                return;
            if (cookie <= 1) {
                // The root's ".." gets the fixed identifier 1 instead of a parent looked up in the
                // volume.
                std::uint64_t parent = listed.number() == ntfs::NTFSVolume::rootRecord
                    ? 1
                    : identifier(m_core->info(listed.number()).parent);
                if (!packer.packEntry(framework::FSFileName(".."), framework::FSItemType::directory, parent, firstEntryCookie, nullptr))
                    return;
            }
            cookie = std::max(cookie, firstEntryCookie);
        }
        std::optional<std::u16string> after;
        // Cookies 0 to 2 all start at the first index entry; from 3 on a cookie names an entry
        // that was already handed out.
        if (cookie > firstEntryCookie) {
            after = resumeName(listed, cookie);
            // The entry is gone and its name with it: nothing is known to come after it.
            if (!after)
                return;
        }
        ntfs::DirectoryWalk walk(*m_core, listed.number(), false);
        if (after)
            walk.resumeAfter(std::move(*after));
        // About what one page of the kernel's takes; the walk goes on while the packer has room.
        constexpr std::size_t batchEntries = 128;
        std::vector<ListedEntry> handedOut;
        // Two things end the loop: an empty batch at the end of the index, or a refused entry,
        // which clears room and so stops the outer loop as well.
        for (bool room = true; room;) {
            std::vector<ntfs::DirEntry> batch = walk.next(batchEntries);
            if (batch.empty())
                break;
            for (ntfs::DirEntry& entry : batch) {
                if (!ntfs::isListed(entry))
                    continue;
                std::optional<framework::FSItemAttributes> attributes;
                std::optional<std::uint16_t> sequence;
                if (requestedAttributes) {
                    try {
                        ntfs::MFTRecord record = m_core->readRecord(entry.recordNumber);
                        // Copied before the record is moved away. The sequence is stored only
                        // after attributes() has succeeded, so an entry has both values or
                        // neither.
                        const std::uint16_t recordSequence = record.sequence;
                        attributes = this->attributes(std::move(record));
                        sequence = recordSequence;
                    } catch (...) {
                        // Listed without attributes; the entry itself is fine.
                    }
                }
                std::u16string units = ntfs::nameUnits(entry.key);
                // The hash is taken from the units of the index key, and resumeName() compares it
                // with the hash of the name in the record, so both must be hashed in the same
                // form.
                const std::uint64_t next = ListingCookie::of(entry.recordNumber, units).pack();
                room = packer.packEntry(framework::FSFileName(entry.name),
                                        ntfs::isLinkEntry(entry)    ? framework::FSItemType::symlink
                                        : entry.isDirectory ? framework::FSItemType::directory
                                                            : framework::FSItemType::file,
                                        identifier(entry.recordNumber), next, attributes ? &*attributes : nullptr);
                // The refused entry is neither noted nor kept. The host resumes after the last
                // entry that did fit, and this one then opens the next page.
                if (!room)
                    break;
                m_positions.note(listed.number(), next, std::move(units));
                // Must follow nameUnits(), which reads the key. Swapping with an empty buffer
                // gives the memory back, so the kept listing doesn't hold the keys.
                device::Bytes().swap(entry.key);
                handedOut.push_back({std::move(entry), next, sequence});
            }
        }
        // The lookup the host makes for each entry next needs no index search.
        m_listing.reset();
        // Stamped with the current write count, so holds() turns the page down once that count has
        // changed. It is built in place because a KeptListing can't be copied: its name index
        // points into its own entries.
        m_listing.emplace(listed.number(), listed.sequence(), m_core->writeCount(), std::move(handedOut));
    });
    reply(verifier, error);
}

void BrelvaroVolume::createItem(const framework::FSFileName& name, framework::FSItemType type, const framework::FSItemRef& directory,
                                const framework::FSItemSetAttributesRequest&, framework::FSItemReply reply)
{
    // Other types are turned down before the lock is taken; symbolic links have a request of their
    // own.
    if (type != framework::FSItemType::file && type != framework::FSItemType::directory) {
        reply(nullptr, framework::FSFileName(), framework::fsErrorForPOSIXError(ENOTSUP));
        return;
    }
    framework::FSItemRef created;
    // Lives outside the lambda so that the reply can give the host the name as it was created, not
    // as it was asked for.
    std::string composed;
    std::exception_ptr error = locked("createItem", [&] {
        NTFSItem& parent = directoryItem(directory);
        composed = composedName(name);
        bool isDirectory = type == framework::FSItemType::directory;
        created = item(m_core->create(parent.reference(), composed, isDirectory), isDirectory);
    });
    if (error)
        reply(nullptr, framework::FSFileName(), error);
    else
        reply(created, framework::FSFileName(composed), nullptr);
}

void BrelvaroVolume::createLink(const framework::FSItemRef& item, const framework::FSFileName& name, const framework::FSItemRef& directory,
                                framework::FSNameReply reply)
{
    std::string composed;
    std::exception_ptr error = locked("createLink", [&] {
        NTFSItem& linked = ntfsItem(item);
        NTFSItem& parent = directoryItem(directory);
        // Such an item has lost its name and lives on only because it is open, as renameItem()
        // leaves a replaced file; it can't be given a new name.
        if (linked.unlinked)
            throw device::NTFSError::notFound(name.data());
        composed = composedName(name);
        m_core->link(linked.reference(), parent.reference(), composed);
    });
    if (error)
        reply(framework::FSFileName(), error);
    else
        reply(framework::FSFileName(composed), nullptr);
}

void BrelvaroVolume::createSymbolicLink(const framework::FSFileName& name, const framework::FSItemRef& directory,
                                        const framework::FSItemSetAttributesRequest&, const framework::FSFileName& contents,
                                        framework::FSItemReply reply)
{
    framework::FSItemRef created;
    std::string composed;
    std::exception_ptr error = locked("createSymbolicLink", [&] {
        NTFSItem& parent = directoryItem(directory);
        composed = composedName(name);
        // The target as given, not composed: readlink() must give back these very bytes.
        std::optional<std::string> target = contents.string();
        if (!target)
            throw device::NTFSError::invalidName("kein gültiger Text");
        // A link is made as a non-directory item, whatever its target is.
        created = item(m_core->symlink(parent.reference(), composed, *target), false);
    });
    if (error)
        reply(nullptr, framework::FSFileName(), error);
    else
        reply(created, framework::FSFileName(composed), nullptr);
}

void BrelvaroVolume::readSymbolicLink(const framework::FSItemRef& item, framework::FSNameReply reply)
{
    std::optional<std::string> target;
    std::exception_ptr error = readLocked("readSymbolicLink", [&] {
        target = m_core->linkTarget(m_core->currentRecord(ntfsItem(item).reference()));
        // EINVAL is what readlink() reports for an item that is not a symbolic link.
        if (!target)
            throw framework::FSPOSIXError(EINVAL);
    });
    if (error)
        reply(framework::FSFileName(), error);
    else
        reply(framework::FSFileName(*target), nullptr);
}

// Goes by directory and name and ignores the item handed in. The search and the removal share one
// locked call, so the entry found is the entry removed.
void BrelvaroVolume::removeItem(const framework::FSItemRef&, const framework::FSFileName& name, const framework::FSItemRef& directory, framework::FSReply reply)
{
    std::exception_ptr error = locked("removeItem", [&] {
        NTFSItem& parent = directoryItem(directory);
        m_core->requireCurrent(parent.reference());
        std::optional<ntfs::DirEntry> entry = findEntry(parent.number(), name);
        if (!entry)
            throw device::NTFSError::notFound(name.data());
        removeEntry(parent.number(), *entry);
    });
    reply(error);
}

// Moves the entry in the engine first and then brings the item cache into line with what happened
// to a replaced file. The new name goes back in its composed form.
void BrelvaroVolume::renameItem(const framework::FSItemRef&, const framework::FSItemRef& sourceDirectory, const framework::FSFileName& sourceName,
                                const framework::FSFileName& destinationName, const framework::FSItemRef& destinationDirectory,
                                const framework::FSItemRef&, framework::FSNameReply reply)
{
    std::string newName;
    std::exception_ptr error = locked("renameItem", [&] {
        NTFSItem& from = directoryItem(sourceDirectory);
        NTFSItem& to = directoryItem(destinationDirectory);
        newName = composedName(destinationName);
        m_core->requireCurrent(from.reference());
        std::optional<ntfs::DirEntry> source = findEntry(from.number(), sourceName);
        if (!source)
            throw device::NTFSError::notFound(sourceName.data());
        // The engine replaces a file that has the new name in the same step,
        // after the new entry is in; a file still open keeps its record until its last close.
        auto cachedItem = [&](ntfs::FileReference file) {
            // A record number alone is not enough, as NTFS reuses records under a new sequence
            // number. An item cached for record 50 with sequence 3 is no match for a file with
            // record 50 and sequence 4.
            auto cached = m_items.find(file.record);
            return cached != m_items.end() && cached->second->sequence() == file.sequence ? cached : m_items.end();
        };
        auto keepOpen = [&](ntfs::FileReference file) {
            auto cached = cachedItem(file);
            return cached != m_items.end() && cached->second->openCount > 0;
        };
        // The source is passed under its stored name, which may differ from the spelling in the
        // request. keepOpen lets the engine ask whether the replaced file still has open users.
        std::optional<ntfs::NTFSVolume::Replacement> replaced
            = m_core->rename(from.reference(), source->name, to.reference(), newName,
                             ntfs::NTFSVolume::ExistingName::replace, keepOpen);
        if (!replaced)
            return;
        auto cached = cachedItem(replaced->file);
        if (cached == m_items.end())
            return;
        // A file kept open stays cached, marked as unlinked, and is also held in m_unlinked. A
        // freed one must leave the cache, since its record can go to another file. Any other
        // outcome leaves the cached item as it is.
        if (replaced->outcome == ntfs::NTFSVolume::Replacement::Outcome::keptOpen) {
            cached->second->unlinked = true;
            m_unlinked.insert(cached->second);
        } else if (replaced->outcome == ntfs::NTFSVolume::Replacement::Outcome::freed) {
            m_items.erase(cached);
        }
    });
    if (error)
        reply(framework::FSFileName(), error);
    else
        reply(framework::FSFileName(newName), nullptr);
}

} // namespace brelvaro::fskit
