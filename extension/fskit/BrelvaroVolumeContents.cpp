// Requests on a file's contents and attributes: set attributes, open and
// close, read and write.
#include <cerrno>

#include "extension/device/NTFSError.h"
#include "extension/fskit/BrelvaroVolume.h"
#include "extension/fskit/FSTime.h"
#include "platform/fskit/FSError.h"

namespace brelvaro::fskit {

namespace {
// Mode, owner, group, flags, size and every time: taken, most without effect.
constexpr std::uint64_t consumedBySet = 0xFC7A;

// The check for requests that need contents: a foreign item fails in ntfsItem, a directory with
// EISDIR, both before the engine is asked anything.
NTFSItem& fileItem(const framework::FSItemRef& item)
{
    NTFSItem& ntfs = ntfsItem(item);
    if (ntfs.isDirectory())
        throw framework::FSPOSIXError(EISDIR);
    return ntfs;
}

// A time the request does not mark valid becomes nullopt, so whatever its timespec field holds is
// never taken for a date.
std::optional<device::Date> requested(const framework::FSItemSetAttributesRequest& request, std::uint64_t attribute,
                              const timespec& time)
{
    return request.isValid(attribute) ? std::optional<device::Date>(dateFromTimespec(time)) : std::nullopt;
}
// Wider than what setAttributes stores: it hands the engine only birth, modify and access time.
// The other three count when a request on a gone file is judged and answered.
constexpr std::uint64_t timeAttributes = framework::FSItemAttribute::accessTime | framework::FSItemAttribute::modifyTime
    | framework::FSItemAttribute::changeTime | framework::FSItemAttribute::birthTime | framework::FSItemAttribute::backupTime
    | framework::FSItemAttribute::addedTime;

// A kernel that caches writes pushes a removed file's times after the
// removal; for a file that is gone they mean nothing, so they succeed
// without effect instead of failing its writeback with ESTALE.
bool onlyTimes(const framework::FSItemSetAttributesRequest& request)
{
    // Only a size rules a request out; other attributes may accompany the times. Mode with
    // modifyTime passes, modifyTime with size does not, and neither does mode alone.
    return !request.isValid(framework::FSItemAttribute::size) && (request.validMask & timeAttributes) != 0;
}

// Built from the item and the request alone: the record may be free or belong to another file by
// now, so reading it could report a stranger's attributes.
framework::FSItemAttributes goneItemAttributes(const NTFSItem& item, const framework::FSItemSetAttributesRequest& request)
{
    framework::FSItemAttributes result;
    // All six times are copied below, but only those the request marked valid are declared valid
    // here.
    result.validMask = framework::FSItemAttribute::type | framework::FSItemAttribute::mode | framework::FSItemAttribute::linkCount
        | framework::FSItemAttribute::fileID | (request.validMask & timeAttributes);
    result.type = item.isDirectory() ? framework::FSItemType::directory : framework::FSItemType::file;
    result.mode = item.isDirectory() ? 0755 : 0644;
    result.linkCount = 0;
    // The same mapping as in attributes(), so the host sees the identifier it already knows for
    // this item.
    result.fileID = BrelvaroVolume::identifier(item.number());
    result.generation = item.sequence();
    result.accessTime = request.accessTime;
    result.modifyTime = request.modifyTime;
    result.changeTime = request.changeTime;
    result.birthTime = request.birthTime;
    result.backupTime = request.backupTime;
    result.addedTime = request.addedTime;
    return result;
}
} // namespace

// The requested mask is ignored: the reply carries the full set that attributes() fills, and its
// validMask says which fields count.
void BrelvaroVolume::getAttributes(std::uint64_t, const framework::FSItemRef& item, framework::FSAttributesReply reply)
{
    framework::FSItemAttributes result;
    std::exception_ptr error = readLocked("getAttributes", [&] { result = attributes(ntfsItem(item)); });
    reply(error ? framework::FSItemAttributes() : result, error);
}

// Checks the item first, then applies size, times and directory entries in that order, and answers
// with the attributes as they stand afterwards. Only size and three times change anything; the
// other consumed attributes are accepted silently.
void BrelvaroVolume::setAttributes(framework::FSItemSetAttributesRequest& request, const framework::FSItemRef& item,
                                   framework::FSAttributesReply reply)
{
    framework::FSItemAttributes result;
    std::exception_ptr error = locked("setAttributes", [&] {
        NTFSItem& ntfs = ntfsItem(item);
        try {
            // Checked apart from the changes below, so that the catch sees only this call's errors
            // and a stale one here means nothing has been changed yet.
            m_core->requireCurrent(ntfs.reference());
        } catch (const device::NTFSError& stale) {
            if (stale.kind() != device::NTFSError::Kind::stale || !onlyTimes(request))
                throw;
            request.consumedAttributes |= consumedBySet;
            result = goneItemAttributes(ntfs, request);
            return;
        }
        // Size goes before the times, so that a modification time given in the same request is
        // written last. For a directory a size is passed over without an error.
        if (request.isValid(framework::FSItemAttribute::size) && !ntfs.isDirectory())
            m_core->setSize(ntfs.reference(), request.size, false);
        std::optional<device::Date> created = requested(request, framework::FSItemAttribute::birthTime, request.birthTime);
        std::optional<device::Date> modified = requested(request, framework::FSItemAttribute::modifyTime, request.modifyTime);
        std::optional<device::Date> accessed = requested(request, framework::FSItemAttribute::accessTime, request.accessTime);
        if (created || modified || accessed)
            m_core->setTimes(ntfs.reference(), created, modified, accessed);
        // With the file closed, its entries get the new size and times now; with it open they may
        // lag until the last close.
        entriesFollowUnlessOpen(ntfs);
        request.consumedAttributes |= consumedBySet;
        // Read back from the record instead of echoed from the request, so the host learns what
        // was really stored.
        result = attributes(ntfs);
    });
    reply(error ? framework::FSItemAttributes() : result, error);
}

// The count rises only after every check has passed: a refused open must not leave the item
// counted as open, or removeEntry would keep its record for a close that never comes.
void BrelvaroVolume::openItem(const framework::FSItemRef& item, int modes, framework::FSReply reply)
{
    std::exception_ptr error = locked("openItem", [&] {
        NTFSItem& ntfs = ntfsItem(item);
        if ((modes & framework::FSOpenMode::write) && !m_core->isWritable())
            throw framework::FSPOSIXError(EROFS);
        m_core->requireCurrent(ntfs.reference());
        // Refused at the open, before a write cache takes bytes that could never land.
        if (modes & framework::FSOpenMode::write)
            m_core->requireUnprotected(ntfs.number());
        ++ntfs.openCount;
    });
    reply(error);
}

// Always replies success. An item of another type is ignored here, where other requests would
// throw, and engine errors are caught inside.
void BrelvaroVolume::closeItem(const framework::FSItemRef& item, int keepingModes, framework::FSReply reply)
{
    {
        std::lock_guard<ReaderWriterLock> guard(m_lock);
        auto* ntfs = dynamic_cast<NTFSItem*>(item.get());
        if (ntfs) {
            // Keeping no mode ends all opens at once, otherwise one is taken off but never the
            // last: a count of 3 becomes 0 or 2, a count of 1 becomes 0 or stays 1.
            ntfs->openCount = keepingModes == 0 ? 0 : std::max(1, ntfs->openCount - 1);
            if (keepingModes == 0 && !ntfs->isDirectory()) {
                // removeEntry took the last name while the file was open, so this close gives up
                // the record and drops the item from the cache.
                if (ntfs->unlinked) {
                    try {
                        releaseUnlinked(*ntfs);
                    } catch (...) {
                        // Stays as a nameless record: lost space, which a check reports.
                        errorToFS(std::current_exception(), "closeItem");
                    }
                } else if (m_core->isWritable()) {
                    try {
                        m_core->trimAllocation(ntfs->reference());
                        // Takes effect only because openCount was set to 0 above; with a count
                        // left it would do nothing.
                        entriesFollowUnlessOpen(*ntfs);
                        m_core->catchUpWhenDue();
                    } catch (...) {
                        // The file only keeps clusters past its end.
                    }
                }
            }
        }
    }
    reply(nullptr);
}

// Call it with openCount already at its final value, since the count alone decides.
void BrelvaroVolume::entriesFollowUnlessOpen(const NTFSItem& item)
{
    if (item.openCount == 0)
        m_core->updateLaggingEntries(item.number());
}

void BrelvaroVolume::read(const framework::FSItemRef& item, std::int64_t offset, std::size_t length,
                          std::span<std::uint8_t> buffer, std::function<void(std::size_t, std::exception_ptr)> reply)
{
    // Refused before the cast to unsigned, which would turn -1 into 2^64 - 1.
    if (offset < 0) {
        reply(0, framework::fsErrorForPOSIXError(EINVAL));
        return;
    }
    std::size_t done = 0;
    std::exception_ptr error = readLocked("read", [&] {
        NTFSItem& file = fileItem(item);
        ntfs::MFTRecord record = m_core->currentRecord(file.reference());
        std::optional<ntfs::AttrStream> data = m_core->stream(m_core->allAttributes(record), ntfs::AttrType::data, "");
        if (!data)
            throw device::NTFSError::notFound("Datei " + std::to_string(file.number()) + " hat keinen Inhalt");
        // first() must not be asked for more than the span holds: with length 8192 and a buffer of
        // 4096 bytes, 4096 are requested. The reply passes on the count the engine returns.
        done = m_core->readInto(*data, std::uint64_t(offset), buffer.first(std::min(length, buffer.size())));
    });
    reply(error ? 0 : done, error);
}

void BrelvaroVolume::write(std::span<const std::uint8_t> contents, const framework::FSItemRef& item, std::int64_t offset,
                           std::function<void(std::size_t, std::exception_ptr)> reply)
{
    if (offset < 0) {
        reply(0, framework::fsErrorForPOSIXError(EINVAL));
        return;
    }
    std::exception_ptr error = locked("write", [&] {
        NTFSItem& file = fileItem(item);
        m_core->write(file.reference(), std::uint64_t(offset), contents);
    });
    // Either the whole length or 0 with an error; a partial count is never reported.
    reply(error ? 0 : contents.size(), error);
}

void BrelvaroVolume::deallocate(const framework::FSItemRef& item, std::int64_t offset, std::int64_t length, framework::FSReply reply)
{
    // An empty range is refused as well, not treated as nothing to do.
    if (offset < 0 || length <= 0) {
        reply(framework::fsErrorForPOSIXError(EINVAL));
        return;
    }
    // locked() returns before reply is called with its result, so the handler runs without the
    // lock here too.
    reply(locked("deallocate", [&] {
        NTFSItem& file = fileItem(item);
        m_core->punchHole(file.reference(), std::uint64_t(offset), std::uint64_t(length));
    }));
}

void BrelvaroVolume::seekData(const framework::FSItemRef& item, std::int64_t offset, bool hole,
                              std::function<void(std::size_t, std::exception_ptr)> reply)
{
    if (offset < 0) {
        reply(0, framework::fsErrorForPOSIXError(EINVAL));
        return;
    }
    std::optional<std::uint64_t> found;
    std::exception_ptr error = readLocked("seekData", [&] {
        NTFSItem& file = fileItem(item);
        found = m_core->seekData(file.reference(), std::uint64_t(offset), hole);
    });
    // The engine finding nothing is no exception but an empty result, which becomes ENXIO, as
    // lseek() answers. An error already caught is kept.
    if (!error && !found)
        error = framework::fsErrorForPOSIXError(ENXIO);
    reply(std::size_t(found.value_or(0)), error);
}

} // namespace brelvaro::fskit
