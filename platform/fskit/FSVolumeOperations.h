#pragma once
// The requests a mounted volume serves. Every request answers through its
// reply handler, exactly once; the error argument is null on success and
// otherwise the framework's error (see FSError.h). Hosts may call from any
// thread; the volume serialises what needs it.
#include <cerrno>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/fskit/FSDirectoryEntryPacker.h"
#include "platform/fskit/FSError.h"
#include "platform/fskit/FSFileName.h"
#include "platform/fskit/FSItem.h"
#include "platform/fskit/FSItemAttributes.h"
#include "platform/fskit/FSStatFSResult.h"
#include "platform/fskit/FSTask.h"
#include "platform/fskit/FSVolume.h"

namespace brelvaro::framework {

using FSItemRef = std::shared_ptr<FSItem>;
using FSReply = std::function<void(std::exception_ptr error)>;
using FSItemReply = std::function<void(FSItemRef item, FSFileName name, std::exception_ptr error)>;
using FSNameReply = std::function<void(FSFileName name, std::exception_ptr error)>;
using FSAttributesReply = std::function<void(FSItemAttributes attributes, std::exception_ptr error)>;

// How far synchronize goes, as the framework's sync flags: wait (and 0) for
// everything on the medium before the reply; noWait only starts the writes.
namespace FSSyncFlags {
constexpr int wait = 1;
constexpr int noWait = 2;
constexpr int dWait = 4;
} // namespace FSSyncFlags

class FSVolumeOperations {
public:
    virtual ~FSVolumeOperations() = default;

    virtual FSVolumeCapabilities supportedVolumeCapabilities() const = 0;
    virtual FSStatFSResult volumeStatistics() = 0;

    // Hands over the root directory.
    virtual void activate(const FSTaskOptions& options, std::function<void(FSItemRef root, std::exception_ptr)> reply) = 0;
    virtual void mount(const FSTaskOptions& options, FSReply reply) = 0;
    virtual void unmount(FSReply reply) = 0;
    // flags: FSSyncFlags; 0 or wait asks for everything on the medium.
    virtual void synchronize(int flags, FSReply reply) = 0;
    virtual void deactivate(const FSTaskOptions& options, FSReply reply) = 0;

    virtual void lookupItem(const FSFileName& name, const FSItemRef& directory, FSItemReply reply) = 0;
    // requestedAttributes: none for a listing of names only. The reply
    // carries the verifier for the next call.
    virtual void enumerateDirectory(const FSItemRef& directory, std::uint64_t startingAtCookie, std::uint64_t verifier,
                                    std::optional<std::uint64_t> requestedAttributes, FSDirectoryEntryPacker& packer,
                                    std::function<void(std::uint64_t verifier, std::exception_ptr)> reply) = 0;
    virtual void getAttributes(std::uint64_t requestedAttributes, const FSItemRef& item, FSAttributesReply reply) = 0;
    // Marks in request.consumedAttributes what it took; replies with fresh attributes.
    virtual void setAttributes(FSItemSetAttributesRequest& request, const FSItemRef& item, FSAttributesReply reply) = 0;
    virtual void createItem(const FSFileName& name, FSItemType type, const FSItemRef& directory,
                            const FSItemSetAttributesRequest& attributes, FSItemReply reply) = 0;
    virtual void removeItem(const FSItemRef& item, const FSFileName& name, const FSItemRef& directory, FSReply reply) = 0;
    // overItem: the item the kernel knows under the destination name, if any.
    virtual void renameItem(const FSItemRef& item, const FSItemRef& sourceDirectory, const FSFileName& sourceName,
                            const FSFileName& destinationName, const FSItemRef& destinationDirectory,
                            const FSItemRef& overItem, FSNameReply reply) = 0;
    // The host no longer refers to the item.
    virtual void reclaimItem(const FSItemRef& item, FSReply reply) = 0;
    virtual void createSymbolicLink(const FSFileName& name, const FSItemRef& directory,
                                    const FSItemSetAttributesRequest& attributes, const FSFileName& contents,
                                    FSItemReply reply) = 0;
    virtual void createLink(const FSItemRef& item, const FSFileName& name, const FSItemRef& directory,
                            FSNameReply reply) = 0;
    virtual void readSymbolicLink(const FSItemRef& item, FSNameReply reply) = 0;
};

class FSVolumePathConfOperations {
public:
    virtual ~FSVolumePathConfOperations() = default;
    virtual std::int64_t maximumLinkCount() const = 0;
    virtual std::int64_t maximumNameLength() const = 0;
    virtual bool restrictsOwnershipChanges() const = 0;
    virtual bool truncatesLongNames() const = 0;
    virtual std::int64_t maximumFileSizeInBits() const = 0;
};

// Open modes, as a mask.
namespace FSOpenMode {
constexpr int read = 1;
constexpr int write = 2;
} // namespace FSOpenMode

class FSVolumeOpenCloseOperations {
public:
    virtual ~FSVolumeOpenCloseOperations() = default;
    virtual void openItem(const FSItemRef& item, int modes, FSReply reply) = 0;
    // keepingModes: the modes still open after this close; 0 on the last close.
    virtual void closeItem(const FSItemRef& item, int keepingModes, FSReply reply) = 0;
};

class FSVolumeReadWriteOperations {
public:
    virtual ~FSVolumeReadWriteOperations() = default;
    // Reads at most min(length, buffer.size()) bytes into buffer.
    virtual void read(const FSItemRef& item, std::int64_t offset, std::size_t length, std::span<std::uint8_t> buffer,
                      std::function<void(std::size_t actuallyRead, std::exception_ptr)> reply) = 0;
    virtual void write(std::span<const std::uint8_t> contents, const FSItemRef& item, std::int64_t offset,
                       std::function<void(std::size_t actuallyWritten, std::exception_ptr)> reply) = 0;
    // Gives back the space of [offset, offset + length): the bytes read as
    // zeros afterwards, the size stays. Volumes without holes refuse it.
    virtual void deallocate(const FSItemRef& item, std::int64_t offset, std::int64_t length, FSReply reply)
    {
        (void)item, (void)offset, (void)length;
        reply(fsErrorForPOSIXError(EOPNOTSUPP));
    }
    // The first offset from offset on that holds data or, with hole, that
    // lies in a hole (the end of the file counts as one); ENXIO at or past the end.
    virtual void seekData(const FSItemRef& item, std::int64_t offset, bool hole,
                          std::function<void(std::size_t found, std::exception_ptr)> reply)
    {
        (void)item, (void)offset, (void)hole;
        reply(0, fsErrorForPOSIXError(EOPNOTSUPP));
    }
};

enum class FSSetXattrPolicy : std::uint8_t { alwaysSet = 0, mustCreate = 1, mustReplace = 2, remove = 3 };

class FSVolumeXattrOperations {
public:
    virtual ~FSVolumeXattrOperations() = default;
    virtual void getXattr(const FSFileName& name, const FSItemRef& item,
                          std::function<void(std::vector<std::uint8_t> value, std::exception_ptr)> reply) = 0;
    // value: none when the request carries no data.
    virtual void setXattr(const FSFileName& name, std::optional<std::vector<std::uint8_t>> value, const FSItemRef& item,
                          FSSetXattrPolicy policy, FSReply reply) = 0;
    virtual void listXattrs(const FSItemRef& item,
                            std::function<void(std::vector<FSFileName> names, std::exception_ptr)> reply) = 0;
};

} // namespace brelvaro::framework
