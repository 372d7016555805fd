#pragma once
// The mounted NTFS volume as the host sees it. Owns the engine for as long
// as the volume is mounted and serves every request under one lock: each
// request builds its answer under it and calls its reply handler after
// releasing it. Requests that only read (contents, attributes, link targets,
// extended attributes, holes, statistics) share the lock with each other;
// every other request holds it alone. What the shared ones touch in the
// engine (its caches) keeps itself safe for several readers. Items are
// handed out one per record and carry the record's sequence number; a
// request on an item whose record was freed or reused answers ESTALE. A file
// removed while open keeps its record, without names, until its last close.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "extension/fskit/DirectoryListing.h"
#include "extension/fskit/ErrorToFS.h"
#include "extension/fskit/NTFSItem.h"
#include "extension/fskit/ReaderWriterLock.h"
#include "extension/ntfs/FileReference.h"
#include "extension/ntfs/NTFSVolume.h"
#include "platform/fskit/FSVolume.h"
#include "platform/fskit/FSVolumeOperations.h"

namespace brelvaro::fskit {

class BrelvaroVolume : public framework::FSVolume,
                       public framework::FSVolumeOperations,
                       public framework::FSVolumePathConfOperations,
                       public framework::FSVolumeOpenCloseOperations,
                       public framework::FSVolumeReadWriteOperations,
                       public framework::FSVolumeXattrOperations {
public:
    BrelvaroVolume(std::unique_ptr<ntfs::NTFSVolume> core, framework::FSVolumeIdentifier identifier, const std::string& name);

    framework::FSVolumeCapabilities supportedVolumeCapabilities() const override;
    framework::FSStatFSResult volumeStatistics() override;

    void activate(const framework::FSTaskOptions& options, std::function<void(framework::FSItemRef, std::exception_ptr)> reply) override;
    void mount(const framework::FSTaskOptions& options, framework::FSReply reply) override;
    void unmount(framework::FSReply reply) override;
    void synchronize(int flags, framework::FSReply reply) override;
    void deactivate(const framework::FSTaskOptions& options, framework::FSReply reply) override;

    void lookupItem(const framework::FSFileName& name, const framework::FSItemRef& directory, framework::FSItemReply reply) override;
    void enumerateDirectory(const framework::FSItemRef& directory, std::uint64_t startingAtCookie, std::uint64_t verifier,
                            std::optional<std::uint64_t> requestedAttributes, framework::FSDirectoryEntryPacker& packer,
                            std::function<void(std::uint64_t, std::exception_ptr)> reply) override;
    void getAttributes(std::uint64_t requestedAttributes, const framework::FSItemRef& item, framework::FSAttributesReply reply) override;
    void setAttributes(framework::FSItemSetAttributesRequest& request, const framework::FSItemRef& item, framework::FSAttributesReply reply) override;
    void createItem(const framework::FSFileName& name, framework::FSItemType type, const framework::FSItemRef& directory,
                    const framework::FSItemSetAttributesRequest& attributes, framework::FSItemReply reply) override;
    void removeItem(const framework::FSItemRef& item, const framework::FSFileName& name, const framework::FSItemRef& directory,
                    framework::FSReply reply) override;
    void renameItem(const framework::FSItemRef& item, const framework::FSItemRef& sourceDirectory, const framework::FSFileName& sourceName,
                    const framework::FSFileName& destinationName, const framework::FSItemRef& destinationDirectory,
                    const framework::FSItemRef& overItem, framework::FSNameReply reply) override;
    void reclaimItem(const framework::FSItemRef& item, framework::FSReply reply) override;
    void createSymbolicLink(const framework::FSFileName& name, const framework::FSItemRef& directory,
                            const framework::FSItemSetAttributesRequest& attributes, const framework::FSFileName& contents,
                            framework::FSItemReply reply) override;
    void createLink(const framework::FSItemRef& item, const framework::FSFileName& name, const framework::FSItemRef& directory,
                    framework::FSNameReply reply) override;
    void readSymbolicLink(const framework::FSItemRef& item, framework::FSNameReply reply) override;

    std::int64_t maximumLinkCount() const override { return 1024; }
    std::int64_t maximumNameLength() const override { return 255; }
    bool restrictsOwnershipChanges() const override { return false; }
    bool truncatesLongNames() const override { return false; }
    std::int64_t maximumFileSizeInBits() const override { return 63; }

    void openItem(const framework::FSItemRef& item, int modes, framework::FSReply reply) override;
    void closeItem(const framework::FSItemRef& item, int keepingModes, framework::FSReply reply) override;

    void read(const framework::FSItemRef& item, std::int64_t offset, std::size_t length, std::span<std::uint8_t> buffer,
              std::function<void(std::size_t, std::exception_ptr)> reply) override;
    void write(std::span<const std::uint8_t> contents, const framework::FSItemRef& item, std::int64_t offset,
               std::function<void(std::size_t, std::exception_ptr)> reply) override;
    void deallocate(const framework::FSItemRef& item, std::int64_t offset, std::int64_t length, framework::FSReply reply) override;
    void seekData(const framework::FSItemRef& item, std::int64_t offset, bool hole,
                  std::function<void(std::size_t, std::exception_ptr)> reply) override;

    void getXattr(const framework::FSFileName& name, const framework::FSItemRef& item,
                  std::function<void(std::vector<std::uint8_t>, std::exception_ptr)> reply) override;
    void setXattr(const framework::FSFileName& name, std::optional<std::vector<std::uint8_t>> value, const framework::FSItemRef& item,
                  framework::FSSetXattrPolicy policy, framework::FSReply reply) override;
    void listXattrs(const framework::FSItemRef& item,
                    std::function<void(std::vector<framework::FSFileName>, std::exception_ptr)> reply) override;

    // The identifier the host sees for a record: the root is 2, every other record itself, except
    // records 0 to 2, whose numbers mean no item, the root's parent and the root: they are moved
    // above every record number (record numbers have 48 bits), so that no two records share one.
    static constexpr std::uint64_t movedRecordsBase = ntfs::FileReference::recordMask + 1;
    static std::uint64_t identifier(std::uint64_t record)
    {
        if (record == ntfs::NTFSVolume::rootRecord)
            return 2;
        return record <= 2 ? movedRecordsBase + record : record;
    }

private:
    // Runs work under the lock; an error comes back converted for the host,
    // logged under the operation's name when it came from the engine.
    template <typename Work>
    std::exception_ptr locked(std::string_view operation, Work&& work)
    {
        std::lock_guard<ReaderWriterLock> guard(m_lock);
        return converted(operation, work);
    }
    // The same beside other readers, for work that changes nothing: it may
    // read the engine and the items, but neither m_items nor an item's
    // counts and flags change under it.
    template <typename Work>
    std::exception_ptr readLocked(std::string_view operation, Work&& work)
    {
        std::shared_lock<ReaderWriterLock> guard(m_lock);
        return converted(operation, work);
    }
    template <typename Work>
    static std::exception_ptr converted(std::string_view operation, Work& work)
    {
        try {
            work();
            return nullptr;
        } catch (...) {
            return errorToFS(std::current_exception(), operation);
        }
    }

    // REQUIRES (all below): m_lock held.
    // The item of a record in use; ESTALE for a free one.
    std::shared_ptr<NTFSItem> item(std::uint64_t number, bool isDirectory);
    // The same for a file known by its reference.
    std::shared_ptr<NTFSItem> item(ntfs::FileReference file, bool isDirectory);
    framework::FSItemAttributes attributes(const NTFSItem& item);
    // Of a base record in use, just read.
    framework::FSItemAttributes attributes(ntfs::MFTRecord&& record);
    // The entry a requested name means: the name as given first, so that every
    // listed name reaches its own file even when stored decomposed, then its
    // composed form; "." is no entry.
    std::optional<ntfs::DirEntry> findEntry(std::uint64_t directory, const framework::FSFileName& name);
    // Takes a name away; a file still open under it only loses the name.
    void removeEntry(std::uint64_t directory, const ntfs::DirEntry& entry);
    void releaseUnlinked(NTFSItem& item);
    void releaseAllUnlinked();
    // Directory entries lag only behind files that are open: a file nobody
    // holds has its sizes and times in its entries too, so that a crash
    // after its last close finds them current.
    void entriesFollowUnlessOpen(const NTFSItem& item);
    void flushForUnmount();
    // The entry of the last page listed of directory under exactly this name.
    ListedEntry* keptEntry(const NTFSItem& directory, const framework::FSFileName& name);
    // The name a listing of directory resumes after for a cookie it handed
    // out; none when the entry is gone.
    std::optional<std::u16string> resumeName(const NTFSItem& directory, std::uint64_t cookie);

    std::unique_ptr<ntfs::NTFSVolume> m_core;
    ReaderWriterLock m_lock;
    std::map<std::uint64_t, std::shared_ptr<NTFSItem>> m_items;
    // Items that lost their last name while open, until released.
    std::set<std::shared_ptr<NTFSItem>> m_unlinked;
    std::optional<KeptListing> m_listing;
    ListingPositions m_positions;
    std::uint32_t m_uid;
    std::uint32_t m_gid;
};

// The item arguments of requests, checked: an NTFSItem, or a directory one.
NTFSItem& ntfsItem(const framework::FSItemRef& item);
NTFSItem& directoryItem(const framework::FSItemRef& item);
// The text of a name, composed (NFC); invalidName "kein gültiger Text" otherwise.
std::string composedName(const framework::FSFileName& name);

} // namespace brelvaro::fskit
