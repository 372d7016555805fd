// Extended attributes, stored as named $DATA streams.
#include <algorithm>
#include <cerrno>

#include "device/NTFSError.h"
#include "device/Unicode.h"
#include "fskit/BrelvaroVolume.h"
#include "fskit/XattrNames.h"
#include "platform/fskit/FSError.h"

void BrelvaroVolume::getXattr(const FSFileName& name, const FSItemRef& item,
                              std::function<void(std::vector<std::uint8_t>, std::exception_ptr)> reply)
{
    std::optional<std::string> text = name.string();
    std::optional<std::string> stream = text ? streamNameForXattr(*text) : std::nullopt;
    if (!stream) {
        reply({}, fsErrorForPOSIXError(noAttributeError));
        return;
    }
    std::vector<std::uint8_t> value;
    std::exception_ptr error = readLocked("getXattr", [&] {
        NTFSItem& ntfs = ntfsItem(item);
        std::optional<brelvaro::device::Bytes> content = m_core->readStream(ntfs.reference(), *stream);
        if (!content)
            throw FSPOSIXError(noAttributeError);
        value = std::move(*content);
    });
    reply(error ? std::vector<std::uint8_t>() : std::move(value), error);
}

void BrelvaroVolume::setXattr(const FSFileName& name, std::optional<std::vector<std::uint8_t>> value,
                              const FSItemRef& item, FSSetXattrPolicy policy, FSReply reply)
{
    std::optional<std::string> text = name.string();
    std::optional<std::string> stream = text ? streamNameForXattr(*text) : std::nullopt;
    if (!stream) {
        reply(fsErrorForPOSIXError(EINVAL));
        return;
    }
    std::exception_ptr error = locked("setXattr", [&] {
        NTFSItem& ntfs = ntfsItem(item);
        // The names tell whether the stream exists without reading its content.
        std::vector<std::string> names = m_core->streamNames(ntfs.reference());
        // Before the policy's answers: the volume's own files take no change at all.
        m_core->requireUnprotected(ntfs.number());
        bool exists = std::any_of(names.begin(), names.end(),
                                  [&](const std::string& n) { return brelvaro::device::canonicallyEqual(n, *stream); });
        if (policy == FSSetXattrPolicy::mustCreate && exists)
            throw FSPOSIXError(EEXIST);
        if ((policy == FSSetXattrPolicy::mustReplace || policy == FSSetXattrPolicy::remove) && !exists)
            throw FSPOSIXError(noAttributeError);
        if (policy == FSSetXattrPolicy::remove)
            m_core->setStream(ntfs.reference(), *stream, std::nullopt);
        else
            m_core->setStream(ntfs.reference(), *stream, value ? std::move(*value) : brelvaro::device::Bytes());
    });
    reply(error);
}

void BrelvaroVolume::listXattrs(const FSItemRef& item,
                                std::function<void(std::vector<FSFileName>, std::exception_ptr)> reply)
{
    std::vector<FSFileName> names;
    std::exception_ptr error = readLocked("listXattrs", [&] {
        NTFSItem& ntfs = ntfsItem(item);
        for (const std::string& stream : m_core->streamNames(ntfs.reference()))
            names.emplace_back(xattrNameForStream(stream));
    });
    reply(error ? std::vector<FSFileName>() : std::move(names), error);
}
