/*
 * Builds NTFS volumes in memory and turns the volume's callback requests into plain calls that
 * return what the reply carried. The constructor loads the resource through a file system object
 * and activates the volume, which yields the root item that later requests start from. Most
 * wrappers share one pattern: a local answer, a lambda that fills it by reference, and a return
 * right after the request. The volume must therefore reply before the request returns, or the
 * answer would be read too early. Requests, checker and ntfsfix work on the same shared
 * MemoryResource, so they see each other's bytes.
 */
#include "tests/fskit/DriverHarness.h"

#include <fstream>
#include <stdexcept>

#include "extension/check/CheckResult.h"
#include "extension/format/NTFSFormatter.h"
#include "extension/fskit/FSKitDevice.h"
#include "extension/fskit/Services.h"
#include "platform/fskit/FSError.h"
#include "tests/fixtures/RunCommand.h"
using namespace brelvaro::check;
using namespace brelvaro::format;
using namespace brelvaro::framework;
using namespace brelvaro::fskit;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

std::vector<std::uint8_t> formattedNTFS(std::uint64_t totalBytes, const std::string& label)
{
    // The device shares this resource, so the formatter's writes land in resource->bytes.
    auto resource = std::make_shared<MemoryResource>(std::vector<std::uint8_t>(totalBytes));
    FSKitDevice device(resource);
    NTFSFormatter::format(device, totalBytes, 512, label, 0);
    // A member reached through a shared_ptr is not moved implicitly; without std::move the whole
    // image would be copied.
    return std::move(resource->bytes);
}

TestContainer::TestContainer(bool withMarker) : m_dir("brelvaro-container", privateTempParent())
{
    // Opening the stream is enough to create the marker, which stays empty. It is in place before
    // the override, so the driver cannot look into this container and miss it.
    if (withMarker)
        std::ofstream(m_dir / "treiber-aktiv").flush();
    overrideSharedContainer(m_dir.path());
}

// Clears the override instead of restoring an earlier path, so containers must not be nested: the
// end of an inner one would also cut off the outer one. The body runs before m_dir is destroyed,
// so the driver stops pointing at the directory first.
TestContainer::~TestContainer() { overrideSharedContainer(std::nullopt); }

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Throws unless it ends up with a BrelvaroVolume and a root item, so a constructed harness has
// both. A null resource is replaced by a freshly formatted one.
MountedVolume::MountedVolume(std::shared_ptr<MemoryResource> given)
    : resource(given ? std::move(given) : std::make_shared<MemoryResource>(formattedNTFS())),
      fileSystem(std::make_shared<BrelvaroFileSystem>())
{
    std::exception_ptr error;
    // The cast leaves volume null when another kind of volume was loaded, such as the one a
    // maintenance load returns. That counts as a failure below even without an error.
    fileSystem->loadResource(resource, {}, [&](std::shared_ptr<FSVolume> loaded, std::exception_ptr e) {
        volume = std::dynamic_pointer_cast<BrelvaroVolume>(loaded);
        error = e;
    });
    if (error || !volume)
        throw std::runtime_error("load failed: " + std::to_string(posixCodeOf(error)));
    // The error of the activation is dropped; a missing root item stands for it.
    volume->activate({}, [&](FSItemRef item, std::exception_ptr) { root = item; });
    if (!root)
        throw std::runtime_error("no root item");
}

ItemAnswer MountedVolume::lookup(const FSItemRef& directory, const std::string& name)
{
    ItemAnswer answer;
    volume->lookupItem(FSFileName(name), directory, [&](FSItemRef item, FSFileName found, std::exception_ptr e) {
        answer = {item, found.data(), posixCodeOf(e)};
    });
    return answer;
}

ItemAnswer MountedVolume::create(const FSItemRef& directory, const std::string& name, FSItemType type)
{
    ItemAnswer answer;
    volume->createItem(FSFileName(name), type, directory, {}, [&](FSItemRef item, FSFileName made, std::exception_ptr e) {
        answer = {item, made.data(), posixCodeOf(e)};
    });
    return answer;
}

int MountedVolume::remove(const FSItemRef& directory, const std::string& name)
{
    // Starts at -1, so a request that never replies is not taken for success, which is 0. The
    // other int wrappers do the same.
    int error = -1;
    volume->removeItem(nullptr, FSFileName(name), directory, [&](std::exception_ptr e) { error = posixCodeOf(e); });
    return error;
}

int MountedVolume::rename(const FSItemRef& from, const std::string& name, const FSItemRef& to,
                          const std::string& newName)
{
    int error = -1;
    // The volume gets only directories and names here, with null for the item arguments. The name
    // in the reply is dropped.
    volume->renameItem(nullptr, from, FSFileName(name), FSFileName(newName), to, nullptr,
                       [&](FSFileName, std::exception_ptr e) { error = posixCodeOf(e); });
    return error;
}

namespace {
class CollectingPacker : public FSDirectoryEntryPacker {
public:
    explicit CollectingPacker(std::size_t limit) : m_limit(limit) {}
    bool packEntry(const FSFileName& name, FSItemType type, std::uint64_t itemID, std::uint64_t nextCookie,
                   const FSItemAttributes* attributes) override
    {
        // Tested before storing: with a limit of 2 the third entry is refused and entries stays at
        // 2. A limit of 0 refuses the first.
        if (entries.size() == m_limit)
            return false;
        // Only the presence of attributes is noted; the pointer is not kept beyond the call.
        entries.push_back({name.data(), type, itemID, nextCookie, attributes != nullptr});
        return true;
    }
    std::vector<PackedEntry> entries;

private:
    std::size_t m_limit;
};
} // namespace

Listing MountedVolume::list(const FSItemRef& directory, std::uint64_t cookie, bool withAttributes, std::size_t limit)
{
    CollectingPacker packer(limit);
    Listing listing;
    // Stays empty unless attributes are wanted, which differs from a mask of 0. The mask used
    // below has every bit set.
    std::optional<std::uint64_t> requested;
    if (withAttributes)
        requested = ~std::uint64_t(0);
    volume->enumerateDirectory(directory, cookie, 0, requested, packer,
                               [&](std::uint64_t, std::exception_ptr e) { listing.error = posixCodeOf(e); });
    listing.entries = std::move(packer.entries);
    return listing;
}

AttributesAnswer MountedVolume::attributes(const FSItemRef& item)
{
    AttributesAnswer answer;
    volume->getAttributes(~std::uint64_t(0), item, [&](FSItemAttributes a, std::exception_ptr e) {
        answer = {a, posixCodeOf(e)};
    });
    return answer;
}

AttributesAnswer MountedVolume::setAttributes(FSItemSetAttributesRequest& request, const FSItemRef& item)
{
    AttributesAnswer answer;
    volume->setAttributes(request, item, [&](FSItemAttributes a, std::exception_ptr e) {
        answer = {a, posixCodeOf(e)};
    });
    return answer;
}

int MountedVolume::open(const FSItemRef& item, int modes)
{
    int error = -1;
    volume->openItem(item, modes, [&](std::exception_ptr e) { error = posixCodeOf(e); });
    return error;
}

int MountedVolume::close(const FSItemRef& item, int keepingModes)
{
    int error = -1;
    volume->closeItem(item, keepingModes, [&](std::exception_ptr e) { error = posixCodeOf(e); });
    return error;
}

DataAnswer MountedVolume::read(const FSItemRef& item, std::int64_t offset, std::size_t length)
{
    DataAnswer answer;
    std::vector<std::uint8_t> buffer(length);
    volume->read(item, offset, length, buffer, [&](std::size_t count, std::exception_ptr e) {
        // Cuts the buffer to the bytes delivered before it is copied: 40 of 100 requested bytes
        // give an answer of 40, without the zeros behind them.
        buffer.resize(count);
        answer = {buffer, posixCodeOf(e)};
    });
    return answer;
}

int MountedVolume::write(const FSItemRef& item, std::int64_t offset, const std::vector<std::uint8_t>& bytes)
{
    int error = -1;
    volume->write(bytes, item, offset, [&](std::size_t count, std::exception_ptr e) {
        error = posixCodeOf(e);
        // A short count without an error becomes -2, which keeps it apart from a missing reply
        // (-1). A real error is kept as it is.
        if (!error && count != bytes.size())
            error = -2;
    });
    return error;
}

DataAnswer MountedVolume::getXattr(const FSItemRef& item, const std::string& name)
{
    DataAnswer answer;
    volume->getXattr(FSFileName(name), item, [&](std::vector<std::uint8_t> value, std::exception_ptr e) {
        answer = {std::move(value), posixCodeOf(e)};
    });
    return answer;
}

int MountedVolume::setXattr(const FSItemRef& item, const std::string& name,
                            std::optional<std::vector<std::uint8_t>> value, FSSetXattrPolicy policy)
{
    int error = -1;
    // No value and an empty value reach the volume as different things: an empty optional and a
    // vector of length 0.
    volume->setXattr(FSFileName(name), std::move(value), item, policy,
                     [&](std::exception_ptr e) { error = posixCodeOf(e); });
    return error;
}

NamesAnswer MountedVolume::listXattrs(const FSItemRef& item)
{
    NamesAnswer answer;
    volume->listXattrs(item, [&](std::vector<FSFileName> names, std::exception_ptr e) {
        for (const FSFileName& name : names)
            answer.names.push_back(name.data());
        answer.error = posixCodeOf(e);
    });
    return answer;
}

int MountedVolume::reclaim(const FSItemRef& item)
{
    int error = -1;
    volume->reclaimItem(item, [&](std::exception_ptr e) { error = posixCodeOf(e); });
    return error;
}

FSItemRef MountedVolume::file(const std::string& name, const std::vector<std::uint8_t>& content)
{
    ItemAnswer made = create(root, name);
    if (made.error)
        throw std::runtime_error("create " + name + ": " + std::to_string(made.error));
    // Empty content sends no write request at all, so the file is just created.
    if (!content.empty() && write(made.item, 0, content) != 0)
        throw std::runtime_error("write " + name);
    return made.item;
}

NTFSVolume::CheckResult MountedVolume::check(bool synchronizeFirst)
{
    if (synchronizeFirst)
        volume->synchronize(0, [](std::exception_ptr) {});
    // A second volume over the same resource reads what was really written, not what the mounted
    // volume still holds in memory.
    NTFSVolume fresh(std::make_shared<FSKitDevice>(resource));
    return fresh.check(false);
}

::testing::AssertionResult MountedVolume::ntfsfixClean()
{
    if (runCommand("command -v ntfsfix >/dev/null").exitStatus != 0)
        return ::testing::AssertionSuccess();
    ScopedTempDir directory("brelvaro-fskit");
    const std::filesystem::path image = directory / "volume.img";
    // The stream is a temporary, so the image is flushed and closed at the end of this statement,
    // before ntfsfix opens it.
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char*>(resource->bytes.data()), std::streamsize(resource->bytes.size()));
    CommandResult result = runCommand("ntfsfix -n " + shellQuoted(image.string()) + " 2>&1");
    // The exit status alone does not decide: these phrases count as a complaint even with status
    // 0. Error output is merged into the searched text by 2>&1.
    bool complaint = result.output.find("FAILED") != std::string::npos ||
                     result.output.find("does not match") != std::string::npos;
    if (result.exitStatus == 0 && !complaint)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "ntfsfix -n (" << result.exitStatus << "):\n" << result.output;
}
