// Requests on names: lookup, listing, create, remove and rename.
#include <cerrno>

#include "device/ByteView.h"
#include "device/NTFSError.h"
#include "fskit/BrelvaroVolume.h"
#include "fskit/DirectoryListing.h"
#include "ntfs/DirectoryWalk.h"
#include "ntfs/FileNameValue.h"
#include "ntfs/IndexEntry.h"
#include "ntfs/NameAttributes.h"
#include "platform/fskit/FSError.h"

void BrelvaroVolume::lookupItem(const FSFileName& name, const FSItemRef& directory, FSItemReply reply)
{
    FSItemRef found;
    FSFileName storedName;
    std::exception_ptr error;
    {
        std::lock_guard<ReaderWriterLock> guard(m_lock);
        try {
            NTFSItem& parent = directoryItem(directory);
            if (ListedEntry* listed = keptEntry(parent, name)) {
                const brelvaro::ntfs::DirEntry& entry = listed->entry;
                found = listed->sequence ? item(brelvaro::ntfs::FileReference(entry.recordNumber, *listed->sequence), entry.isDirectory)
                                         : item(entry.recordNumber, entry.isDirectory);
                storedName = FSFileName(entry.name);
            } else {
                m_core->requireCurrent(parent.reference());
                // A missing name is an ordinary answer, not worth a log line or a throw.
                if (std::optional<brelvaro::ntfs::DirEntry> entry = findEntry(parent.number(), name)) {
                    found = item(entry->recordNumber, entry->isDirectory);
                    storedName = FSFileName(entry->name);
                } else {
                    error = fsErrorForPOSIXError(ENOENT);
                }
            }
        } catch (const brelvaro::device::NTFSError& ntfs) {
            error = ntfs.kind() == brelvaro::device::NTFSError::Kind::notFound ? fsErrorForPOSIXError(ENOENT)
                                                             : errorToFS(std::current_exception(), "lookupItem");
        } catch (...) {
            error = errorToFS(std::current_exception(), "lookupItem");
        }
    }
    if (error)
        reply(nullptr, FSFileName(), error);
    else
        reply(found, storedName, nullptr);
}

std::optional<brelvaro::ntfs::DirEntry> BrelvaroVolume::findEntry(std::uint64_t directory, const FSFileName& name)
{
    std::string composed = composedName(name);
    std::optional<brelvaro::ntfs::DirEntry> entry;
    if (name.data() != composed)
        entry = m_core->find(directory, name.data());
    if (!entry)
        entry = m_core->find(directory, composed);
    if (entry && entry->name == ".")
        return std::nullopt;
    return entry;
}

ListedEntry* BrelvaroVolume::keptEntry(const NTFSItem& directory, const FSFileName& name)
{
    if (m_listing && m_listing->holds(directory.number(), directory.sequence(), m_core->writeCount()))
        return m_listing->named(name.data());
    return nullptr;
}

std::optional<std::u16string> BrelvaroVolume::resumeName(const NTFSItem& directory, std::uint64_t cookie)
{
    if (const std::u16string* known = m_positions.find(directory.number(), cookie))
        return *known;
    // An earlier position (seekdir): the name of the record that the cookie
    // names, while the record still has it in this directory.
    std::optional<ListingCookie> position = ListingCookie::unpack(cookie);
    if (!position || position->record >= m_core->mftRecordCount())
        return std::nullopt;
    brelvaro::device::Bytes record = m_core->readRecordBytes(position->record);
    if (!(brelvaro::device::ByteView(record).u16(brelvaro::ntfs::RecordField::flags) & brelvaro::ntfs::recordInUse))
        return std::nullopt;
    for (const brelvaro::ntfs::NameAttr& name : brelvaro::ntfs::nameAttributes(record))
        if (name.parent == directory.number() && name.nameSpace != brelvaro::ntfs::FileNameValue::dos
            && ListingCookie::hashOf(name.name) == position->nameHash)
            return name.name;
    return std::nullopt;
}

void BrelvaroVolume::enumerateDirectory(const FSItemRef& directory, std::uint64_t startingAtCookie, std::uint64_t,
                                        std::optional<std::uint64_t> requestedAttributes,
                                        FSDirectoryEntryPacker& packer,
                                        std::function<void(std::uint64_t, std::exception_ptr)> reply)
{
    constexpr std::uint64_t verifier = 1;
    std::exception_ptr error = locked("enumerate", [&] {
        NTFSItem& listed = directoryItem(directory);
        m_core->requireCurrent(listed.reference());
        std::uint64_t cookie = startingAtCookie;
        if (!requestedAttributes) {
            if (cookie == 0 && !packer.packEntry(FSFileName("."), FSItemType::directory, identifier(listed.number()),
                                                 1, nullptr))
                return;
            if (cookie <= 1) {
                std::uint64_t parent = listed.number() == brelvaro::ntfs::NTFSVolume::rootRecord
                    ? 1
                    : identifier(m_core->info(listed.number()).parent);
                if (!packer.packEntry(FSFileName(".."), FSItemType::directory, parent, firstEntryCookie, nullptr))
                    return;
            }
            cookie = std::max(cookie, firstEntryCookie);
        }
        std::optional<std::u16string> after;
        if (cookie > firstEntryCookie) {
            after = resumeName(listed, cookie);
            // The entry is gone and its name with it: nothing is known to come after it.
            if (!after)
                return;
        }
        brelvaro::ntfs::DirectoryWalk walk(*m_core, listed.number(), false);
        if (after)
            walk.resumeAfter(std::move(*after));
        // About what one page of the kernel's takes; the walk goes on while the packer has room.
        constexpr std::size_t batchEntries = 128;
        std::vector<ListedEntry> handedOut;
        for (bool room = true; room;) {
            std::vector<brelvaro::ntfs::DirEntry> batch = walk.next(batchEntries);
            if (batch.empty())
                break;
            for (brelvaro::ntfs::DirEntry& entry : batch) {
                if (!brelvaro::ntfs::isListed(entry))
                    continue;
                std::optional<FSItemAttributes> attributes;
                std::optional<std::uint16_t> sequence;
                if (requestedAttributes) {
                    try {
                        brelvaro::ntfs::MFTRecord record = m_core->readRecord(entry.recordNumber);
                        const std::uint16_t recordSequence = record.sequence;
                        attributes = this->attributes(std::move(record));
                        sequence = recordSequence;
                    } catch (...) {
                        // Listed without attributes; the entry itself is fine.
                    }
                }
                std::u16string units = brelvaro::ntfs::nameUnits(entry.key);
                const std::uint64_t next = ListingCookie::of(entry.recordNumber, units).pack();
                room = packer.packEntry(FSFileName(entry.name),
                                        brelvaro::ntfs::isLinkEntry(entry)    ? FSItemType::symlink
                                        : entry.isDirectory ? FSItemType::directory
                                                            : FSItemType::file,
                                        identifier(entry.recordNumber), next, attributes ? &*attributes : nullptr);
                if (!room)
                    break;
                m_positions.note(listed.number(), next, std::move(units));
                brelvaro::device::Bytes().swap(entry.key);
                handedOut.push_back({std::move(entry), next, sequence});
            }
        }
        // The lookup the host makes for each entry next needs no index search.
        m_listing.reset();
        m_listing.emplace(listed.number(), listed.sequence(), m_core->writeCount(), std::move(handedOut));
    });
    reply(verifier, error);
}

void BrelvaroVolume::createItem(const FSFileName& name, FSItemType type, const FSItemRef& directory,
                                const FSItemSetAttributesRequest&, FSItemReply reply)
{
    if (type != FSItemType::file && type != FSItemType::directory) {
        reply(nullptr, FSFileName(), fsErrorForPOSIXError(ENOTSUP));
        return;
    }
    FSItemRef created;
    std::string composed;
    std::exception_ptr error = locked("createItem", [&] {
        NTFSItem& parent = directoryItem(directory);
        composed = composedName(name);
        bool isDirectory = type == FSItemType::directory;
        created = item(m_core->create(parent.reference(), composed, isDirectory), isDirectory);
    });
    if (error)
        reply(nullptr, FSFileName(), error);
    else
        reply(created, FSFileName(composed), nullptr);
}

void BrelvaroVolume::createLink(const FSItemRef& item, const FSFileName& name, const FSItemRef& directory,
                                FSNameReply reply)
{
    std::string composed;
    std::exception_ptr error = locked("createLink", [&] {
        NTFSItem& linked = ntfsItem(item);
        NTFSItem& parent = directoryItem(directory);
        if (linked.unlinked)
            throw brelvaro::device::NTFSError::notFound(name.data());
        composed = composedName(name);
        m_core->link(linked.reference(), parent.reference(), composed);
    });
    if (error)
        reply(FSFileName(), error);
    else
        reply(FSFileName(composed), nullptr);
}

void BrelvaroVolume::createSymbolicLink(const FSFileName& name, const FSItemRef& directory,
                                        const FSItemSetAttributesRequest&, const FSFileName& contents,
                                        FSItemReply reply)
{
    FSItemRef created;
    std::string composed;
    std::exception_ptr error = locked("createSymbolicLink", [&] {
        NTFSItem& parent = directoryItem(directory);
        composed = composedName(name);
        // The target as given, not composed: readlink() must give back these very bytes.
        std::optional<std::string> target = contents.string();
        if (!target)
            throw brelvaro::device::NTFSError::invalidName("kein gültiger Text");
        created = item(m_core->symlink(parent.reference(), composed, *target), false);
    });
    if (error)
        reply(nullptr, FSFileName(), error);
    else
        reply(created, FSFileName(composed), nullptr);
}

void BrelvaroVolume::readSymbolicLink(const FSItemRef& item, FSNameReply reply)
{
    std::optional<std::string> target;
    std::exception_ptr error = readLocked("readSymbolicLink", [&] {
        target = m_core->linkTarget(m_core->currentRecord(ntfsItem(item).reference()));
        if (!target)
            throw FSPOSIXError(EINVAL);
    });
    if (error)
        reply(FSFileName(), error);
    else
        reply(FSFileName(*target), nullptr);
}

void BrelvaroVolume::removeItem(const FSItemRef&, const FSFileName& name, const FSItemRef& directory, FSReply reply)
{
    std::exception_ptr error = locked("removeItem", [&] {
        NTFSItem& parent = directoryItem(directory);
        m_core->requireCurrent(parent.reference());
        std::optional<brelvaro::ntfs::DirEntry> entry = findEntry(parent.number(), name);
        if (!entry)
            throw brelvaro::device::NTFSError::notFound(name.data());
        removeEntry(parent.number(), *entry);
    });
    reply(error);
}

void BrelvaroVolume::renameItem(const FSItemRef&, const FSItemRef& sourceDirectory, const FSFileName& sourceName,
                                const FSFileName& destinationName, const FSItemRef& destinationDirectory,
                                const FSItemRef&, FSNameReply reply)
{
    std::string newName;
    std::exception_ptr error = locked("renameItem", [&] {
        NTFSItem& from = directoryItem(sourceDirectory);
        NTFSItem& to = directoryItem(destinationDirectory);
        newName = composedName(destinationName);
        m_core->requireCurrent(from.reference());
        std::optional<brelvaro::ntfs::DirEntry> source = findEntry(from.number(), sourceName);
        if (!source)
            throw brelvaro::device::NTFSError::notFound(sourceName.data());
        // The engine replaces a file that has the new name in the same step,
        // after the new entry is in; a file still open keeps its record until its last close.
        auto cachedItem = [&](brelvaro::ntfs::FileReference file) {
            auto cached = m_items.find(file.record);
            return cached != m_items.end() && cached->second->sequence() == file.sequence ? cached : m_items.end();
        };
        auto keepOpen = [&](brelvaro::ntfs::FileReference file) {
            auto cached = cachedItem(file);
            return cached != m_items.end() && cached->second->openCount > 0;
        };
        std::optional<brelvaro::ntfs::NTFSVolume::Replacement> replaced
            = m_core->rename(from.reference(), source->name, to.reference(), newName,
                             brelvaro::ntfs::NTFSVolume::ExistingName::replace, keepOpen);
        if (!replaced)
            return;
        auto cached = cachedItem(replaced->file);
        if (cached == m_items.end())
            return;
        if (replaced->outcome == brelvaro::ntfs::NTFSVolume::Replacement::Outcome::keptOpen) {
            cached->second->unlinked = true;
            m_unlinked.insert(cached->second);
        } else if (replaced->outcome == brelvaro::ntfs::NTFSVolume::Replacement::Outcome::freed) {
            m_items.erase(cached);
        }
    });
    if (error)
        reply(FSFileName(), error);
    else
        reply(FSFileName(newName), nullptr);
}
