// The volume's life, its statistics, the item cache and item attributes.
#include "extension/fskit/BrelvaroVolume.h"

#include <cerrno>
#include <unistd.h>

#include "extension/device/NTFSError.h"
#include "extension/device/Unicode.h"
#include "extension/fskit/FSTime.h"
#include "extension/ntfs/FileReference.h"
#include "platform/fskit/FSError.h"

namespace brelvaro::fskit {

namespace {
constexpr std::uint64_t ioSize = 1048576;
constexpr std::uint32_t directoryMode = 0755;
constexpr std::uint32_t fileMode = 0644;
constexpr std::uint32_t linkMode = 0777;
constexpr std::uint64_t reportedAttributes =
    framework::FSItemAttribute::type | framework::FSItemAttribute::mode | framework::FSItemAttribute::linkCount | framework::FSItemAttribute::uid |
    framework::FSItemAttribute::gid | framework::FSItemAttribute::flags | framework::FSItemAttribute::size | framework::FSItemAttribute::allocSize |
    framework::FSItemAttribute::fileID | framework::FSItemAttribute::parentID | framework::FSItemAttribute::accessTime |
    framework::FSItemAttribute::modifyTime | framework::FSItemAttribute::changeTime | framework::FSItemAttribute::birthTime |
    framework::FSItemAttribute::addedTime;
} // namespace

NTFSItem& ntfsItem(const framework::FSItemRef& item)
{
    auto* ntfs = dynamic_cast<NTFSItem*>(item.get());
    if (!ntfs)
        throw device::NTFSError::notFound("unbekanntes Objekt");
    return *ntfs;
}

NTFSItem& directoryItem(const framework::FSItemRef& item)
{
    auto* ntfs = dynamic_cast<NTFSItem*>(item.get());
    if (!ntfs || !ntfs->isDirectory())
        throw device::NTFSError::notFound("kein Ordner");
    return *ntfs;
}

std::string composedName(const framework::FSFileName& name)
{
    std::optional<std::string> text = name.string();
    if (!text)
        throw device::NTFSError::invalidName("kein gültiger Text");
    return device::toNFC(*text);
}

BrelvaroVolume::BrelvaroVolume(std::unique_ptr<ntfs::NTFSVolume> core, framework::FSVolumeIdentifier identifier,
                               const std::string& name)
    : framework::FSVolume(identifier, framework::FSFileName(name)), m_core(std::move(core)), m_uid(::getuid()), m_gid(::getgid())
{
    // Files arrive in many writes; their directory entries catch up in
    // batches and at every synchronize and unmount.
    m_core->letEntriesLag(true);
}

framework::FSVolumeCapabilities BrelvaroVolume::supportedVolumeCapabilities() const
{
    framework::FSVolumeCapabilities capabilities;
    capabilities.supportsPersistentObjectIDs = true;
    capabilities.supports2TBFiles = true;
    capabilities.supports64BitObjectIDs = true;
    capabilities.supportsFastStatFS = true;
    capabilities.supportsHardLinks = true;
    capabilities.supportsSymbolicLinks = true;
    capabilities.doesNotSupportSettingFilePermissions = true;
    capabilities.doesNotSupportImmutableFiles = true;
    capabilities.caseFormat = framework::FSCaseFormat::insensitiveCasePreserving;
    return capabilities;
}

framework::FSStatFSResult BrelvaroVolume::volumeStatistics()
{
    const std::uint64_t cluster = std::uint64_t(m_core->clusterSize());
    framework::FSStatFSResult result;
    result.fileSystemTypeName = "brelvaro";
    result.blockSize = cluster;
    result.ioSize = ioSize;
    result.totalBlocks = m_core->totalClusters();
    std::uint64_t free = 0;
    {
        std::shared_lock<ReaderWriterLock> guard(m_lock);
        if (m_core->isWritable()) {
            free = m_core->clusters().freeClusterCount();
        } else {
            try {
                free = m_core->freeBytes() / cluster;
            } catch (...) {
                // The device's own errors too: statistics have no error to give.
                free = 0;
            }
        }
    }
    result.freeBlocks = result.availableBlocks = free;
    result.usedBlocks = result.totalBlocks - std::min(result.totalBlocks, free);
    result.totalBytes = result.totalBlocks * cluster;
    result.freeBytes = result.availableBytes = free * cluster;
    result.usedBytes = result.usedBlocks * cluster;
    result.totalFiles = m_core->mftRecordCount();
    result.freeFiles = 0;
    return result;
}

void BrelvaroVolume::activate(const framework::FSTaskOptions&, std::function<void(framework::FSItemRef, std::exception_ptr)> reply)
{
    framework::FSItemRef root;
    std::exception_ptr error = locked("activate", [&] { root = item(ntfs::NTFSVolume::rootRecord, true); });
    reply(error ? nullptr : root, error);
}

void BrelvaroVolume::mount(const framework::FSTaskOptions&, framework::FSReply reply) { reply(nullptr); }

void BrelvaroVolume::unmount(framework::FSReply reply)
{
    {
        std::lock_guard<ReaderWriterLock> guard(m_lock);
        releaseAllUnlinked();
        flushForUnmount();
    }
    reply(nullptr);
}

void BrelvaroVolume::synchronize(int flags, framework::FSReply reply)
{
    // Durability is what the caller asked for, so a device that could not
    // give it is answered with its error, not with success. Without waiting
    // only the lagging directory entries are written, the device not flushed.
    std::exception_ptr error = locked("synchronize", [&] {
        if (flags & framework::FSSyncFlags::noWait)
            m_core->updateLaggingEntries();
        else
            m_core->flush();
    });
    reply(error);
}

void BrelvaroVolume::deactivate(const framework::FSTaskOptions&, framework::FSReply reply)
{
    {
        std::lock_guard<ReaderWriterLock> guard(m_lock);
        releaseAllUnlinked();
        flushForUnmount();
    }
    reply(nullptr);
}

void BrelvaroVolume::flushForUnmount()
{
    // Every write is on the device already; a failing flush must not keep
    // the volume from going away, and the host gets its reply regardless.
    // Only a volume whose writes are all durable loses the driver's mark,
    // and the clearing is made durable in turn.
    try {
        m_core->flush();
        if (m_core->isWritable()) {
            m_core->clearDriverMark();
            m_core->flush();
        }
    } catch (...) {
    }
}

void BrelvaroVolume::reclaimItem(const framework::FSItemRef& item, framework::FSReply reply)
{
    {
        std::lock_guard<ReaderWriterLock> guard(m_lock);
        if (auto* ntfs = dynamic_cast<NTFSItem*>(item.get()); ntfs && ntfs->number() != ntfs::NTFSVolume::rootRecord) {
            // The host lets go of a file it never closed: nothing can reach
            // its nameless record any more.
            if (ntfs->unlinked) {
                try {
                    releaseUnlinked(*ntfs);
                } catch (...) {
                    errorToFS(std::current_exception(), "reclaimItem");
                }
            }
            auto cached = m_items.find(ntfs->number());
            if (cached != m_items.end() && cached->second.get() == ntfs)
                m_items.erase(cached);
        }
    }
    reply(nullptr);
}

std::shared_ptr<NTFSItem> BrelvaroVolume::item(std::uint64_t number, bool isDirectory)
{
    return item(m_core->current(number), isDirectory);
}

std::shared_ptr<NTFSItem> BrelvaroVolume::item(ntfs::FileReference file, bool isDirectory)
{
    auto cached = m_items.find(file.record);
    if (cached != m_items.end() && cached->second->sequence() == file.sequence)
        return cached->second;
    // A cached item of an earlier file of this record stays stale for whoever holds it.
    auto made = std::make_shared<NTFSItem>(file.record, file.sequence, isDirectory);
    m_items[file.record] = made;
    return made;
}

framework::FSItemAttributes BrelvaroVolume::attributes(const NTFSItem& item)
{
    framework::FSItemAttributes result = attributes(m_core->currentRecord(item.reference()));
    if (item.unlinked)
        result.linkCount = 0;
    return result;
}

framework::FSItemAttributes BrelvaroVolume::attributes(ntfs::MFTRecord&& record)
{
    const std::uint64_t number = record.number;
    const std::uint16_t sequence = record.sequence;
    const std::optional<std::string> target = m_core->linkTarget(record);
    ntfs::NTFSVolume::FileInfo info = m_core->info(std::move(record));
    framework::FSItemAttributes result;
    result.validMask = reportedAttributes;
    result.type = target ? framework::FSItemType::symlink : info.isDirectory ? framework::FSItemType::directory : framework::FSItemType::file;
    result.mode = target ? linkMode : info.isDirectory ? directoryMode : fileMode;
    result.linkCount = std::uint32_t(info.linkCount);
    result.uid = m_uid;
    result.gid = m_gid;
    result.flags = 0;
    // A link's size is its target's length, as lstat() reports it.
    result.size = target ? target->size() : info.size;
    result.allocSize = info.allocated;
    result.fileID = identifier(number);
    result.parentID = number == ntfs::NTFSVolume::rootRecord ? 1 : identifier(info.parent);
    result.modifyTime = timespecFromDate(info.modified);
    result.changeTime = timespecFromDate(info.changed);
    result.accessTime = timespecFromDate(info.accessed);
    result.birthTime = result.addedTime = timespecFromDate(info.created);
    result.generation = sequence;
    return result;
}

void BrelvaroVolume::removeEntry(std::uint64_t directory, const ntfs::DirEntry& entry)
{
    auto cached = m_items.find(entry.recordNumber);
    bool open = cached != m_items.end() && cached->second->openCount > 0 && !entry.isDirectory;
    if (open && cached->second->sequence() == ntfs::FileReference::unpack(entry.reference).sequence) {
        if (m_core->unlink(directory, entry.name)) {
            cached->second->unlinked = true;
            m_unlinked.insert(cached->second);
        }
        return;
    }
    m_core->remove(directory, entry.name);
    // While another name leads to the record its item stays right.
    if (cached != m_items.end() && !m_core->readRecord(entry.recordNumber).inUse())
        m_items.erase(cached);
}

// Frees the record of an unlinked file. An item that is not in the set is left untouched, so a
// second call does nothing.
void BrelvaroVolume::releaseUnlinked(NTFSItem& item)
{
    // Searched by address, because the caller has a plain reference while the set holds shared
    // pointers.
    for (auto it = m_unlinked.begin(); it != m_unlinked.end(); ++it)
        if (it->get() == &item) {
            // The set and the cache may hold the last references to the item; this copy keeps it
            // alive until the end of the call.
            std::shared_ptr<NTFSItem> keep = *it;
            // Taken out before the engine is called, so a release that throws is not tried again.
            m_unlinked.erase(it);
            item.unlinked = false;
            m_core->releaseUnlinked(item.number());
            auto cached = m_items.find(item.number());
            if (cached != m_items.end() && cached->second.get() == &item)
                m_items.erase(cached);
            return;
        }
}

// Called with m_lock held, by unmount() and deactivate(). Takes the first element anew each time,
// because releaseUnlinked() changes the set and would invalidate a running iterator.
void BrelvaroVolume::releaseAllUnlinked()
{
    while (!m_unlinked.empty()) {
        std::shared_ptr<NTFSItem> item = *m_unlinked.begin();
        try {
            releaseUnlinked(*item);
        } catch (...) {
            // Left as a nameless record: lost space, reported by a check.
            errorToFS(std::current_exception(), "unmount");
        }
        // Has no effect when releaseUnlinked() has already removed the item. It guarantees that
        // the set shrinks with each pass, so the loop ends even if releases fail.
        m_unlinked.erase(item);
    }
}

} // namespace brelvaro::fskit
