// Extended attributes, stored as named $DATA streams.
#include <algorithm>
#include <cerrno>

#include "extension/device/NTFSError.h"
#include "extension/device/Unicode.h"
#include "extension/fskit/BrelvaroVolume.h"
#include "extension/fskit/XattrNames.h"
#include "platform/fskit/FSError.h"

namespace brelvaro::fskit {

// A name that can't be mapped to a stream can't exist as an attribute, so reading it gives the
// same error as a missing one, while setXattr() rejects it with EINVAL.
void BrelvaroVolume::getXattr(const framework::FSFileName& name, const framework::FSItemRef& item,
                              std::function<void(std::vector<std::uint8_t>, std::exception_ptr)> reply)
{
    std::optional<std::string> text = name.string();
    std::optional<std::string> stream = text ? streamNameForXattr(*text) : std::nullopt;
    if (!stream) {
        reply({}, framework::fsErrorForPOSIXError(noAttributeError));
        return;
    }
    std::vector<std::uint8_t> value;
    std::exception_ptr error = readLocked("getXattr", [&] {
        NTFSItem& ntfs = ntfsItem(item);
        std::optional<device::Bytes> content = m_core->readStream(ntfs.reference(), *stream);
        // No stream is an error, but a stream without content is a valid empty value.
        if (!content)
            throw framework::FSPOSIXError(noAttributeError);
        value = std::move(*content);
    });
    reply(error ? std::vector<std::uint8_t>() : std::move(value), error);
}

// Creates, replaces or removes a value as the policy asks. All checks come before setStream(), so
// a refused request changes nothing.
void BrelvaroVolume::setXattr(const framework::FSFileName& name, std::optional<std::vector<std::uint8_t>> value,
                              const framework::FSItemRef& item, framework::FSSetXattrPolicy policy, framework::FSReply reply)
{
    std::optional<std::string> text = name.string();
    std::optional<std::string> stream = text ? streamNameForXattr(*text) : std::nullopt;
    if (!stream) {
        reply(framework::fsErrorForPOSIXError(EINVAL));
        return;
    }
    std::exception_ptr error = locked("setXattr", [&] {
        NTFSItem& ntfs = ntfsItem(item);
        // The names tell whether the stream exists without reading its content.
        std::vector<std::string> names = m_core->streamNames(ntfs.reference());
        // Before the policy's answers: the volume's own files take no change at all.
        m_core->requireUnprotected(ntfs.number());
        // Compared by canonical equivalence, not by bytes: a name stored with a precomposed "é"
        // also counts as existing when it is asked for as "e" plus a combining accent.
        bool exists = std::any_of(names.begin(), names.end(),
                                  [&](const std::string& n) { return device::canonicallyEqual(n, *stream); });
        if (policy == framework::FSSetXattrPolicy::mustCreate && exists)
            throw framework::FSPOSIXError(EEXIST);
        // Both policies need something to act on. A policy other than these and mustCreate passes
        // either way and simply writes the value.
        if ((policy == framework::FSSetXattrPolicy::mustReplace || policy == framework::FSSetXattrPolicy::remove) && !exists)
            throw framework::FSPOSIXError(noAttributeError);
        // For setStream() no value at all means removal. A missing value under any other policy is
        // therefore turned into empty content, which leaves an attribute of length zero.
        if (policy == framework::FSSetXattrPolicy::remove)
            m_core->setStream(ntfs.reference(), *stream, std::nullopt);
        else
            m_core->setStream(ntfs.reference(), *stream, value ? std::move(*value) : device::Bytes());
    });
    reply(error);
}

void BrelvaroVolume::listXattrs(const framework::FSItemRef& item,
                                std::function<void(std::vector<framework::FSFileName>, std::exception_ptr)> reply)
{
    std::vector<framework::FSFileName> names;
    std::exception_ptr error = readLocked("listXattrs", [&] {
        NTFSItem& ntfs = ntfsItem(item);
        for (const std::string& stream : m_core->streamNames(ntfs.reference()))
            names.emplace_back(xattrNameForStream(stream));
    });
    // After an error the names gathered so far are dropped, so the caller doesn't take a partial
    // list for a full one.
    reply(error ? std::vector<framework::FSFileName>() : std::move(names), error);
}

} // namespace brelvaro::fskit
