#pragma once
// The driver as a host sees it, for the tests: a shared container in a
// temporary directory (with or without the marker), a volume our formatter
// made in memory, loaded through the file system, and the volume's
// requests in synchronous form, each answering the POSIX number it got.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "extension/fskit/BrelvaroFileSystem.h"
#include "extension/ntfs/NTFSVolume.h"
#include "tests/fixtures/ScopedTempDir.h"
#include "tests/fskit/LogCapture.h"
#include "tests/fskit/MemoryResource.h"

constexpr std::uint64_t smallVolumeBytes = 16 * 1024 * 1024;

// A fresh NTFS volume of that many bytes, as its raw bytes.
std::vector<std::uint8_t> formattedNTFS(std::uint64_t totalBytes = smallVolumeBytes, const std::string& label = "Daten");

// Points the driver at a container of its own while it lives.
class TestContainer {
public:
    explicit TestContainer(bool withMarker = true);
    ~TestContainer();
    const std::filesystem::path& path() const { return m_dir.path(); }

private:
    ScopedTempDir m_dir;
};

struct ItemAnswer {
    brelvaro::framework::FSItemRef item;
    std::string name;
    int error = 0;
};
struct PackedEntry {
    std::string name;
    brelvaro::framework::FSItemType type = brelvaro::framework::FSItemType::unknown;
    std::uint64_t itemID = 0;
    std::uint64_t nextCookie = 0;
    bool hasAttributes = false;
};
struct Listing {
    std::vector<PackedEntry> entries;
    int error = 0;
};
struct AttributesAnswer {
    brelvaro::framework::FSItemAttributes attributes;
    int error = 0;
};
struct DataAnswer {
    std::vector<std::uint8_t> bytes;
    int error = 0;
};
struct NamesAnswer {
    std::vector<std::string> names;
    int error = 0;
};

class MountedVolume {
public:
    // Loads the resource (by default a fresh volume) through a new file system.
    explicit MountedVolume(std::shared_ptr<MemoryResource> resource = nullptr);

    ItemAnswer lookup(const brelvaro::framework::FSItemRef& directory, const std::string& name);
    ItemAnswer create(const brelvaro::framework::FSItemRef& directory, const std::string& name, brelvaro::framework::FSItemType type = brelvaro::framework::FSItemType::file);
    int remove(const brelvaro::framework::FSItemRef& directory, const std::string& name);
    int rename(const brelvaro::framework::FSItemRef& from, const std::string& name, const brelvaro::framework::FSItemRef& to, const std::string& newName);
    // Packs at most limit entries (the packer refuses the one after).
    Listing list(const brelvaro::framework::FSItemRef& directory, std::uint64_t cookie, bool withAttributes,
                 std::size_t limit = SIZE_MAX);
    AttributesAnswer attributes(const brelvaro::framework::FSItemRef& item);
    AttributesAnswer setAttributes(brelvaro::framework::FSItemSetAttributesRequest& request, const brelvaro::framework::FSItemRef& item);
    int open(const brelvaro::framework::FSItemRef& item, int modes);
    int close(const brelvaro::framework::FSItemRef& item, int keepingModes = 0);
    DataAnswer read(const brelvaro::framework::FSItemRef& item, std::int64_t offset, std::size_t length);
    int write(const brelvaro::framework::FSItemRef& item, std::int64_t offset, const std::vector<std::uint8_t>& bytes);
    DataAnswer getXattr(const brelvaro::framework::FSItemRef& item, const std::string& name);
    int setXattr(const brelvaro::framework::FSItemRef& item, const std::string& name, std::optional<std::vector<std::uint8_t>> value,
                 brelvaro::framework::FSSetXattrPolicy policy);
    NamesAnswer listXattrs(const brelvaro::framework::FSItemRef& item);
    int reclaim(const brelvaro::framework::FSItemRef& item);

    // A file in the root with this content, created through the volume.
    brelvaro::framework::FSItemRef file(const std::string& name, const std::vector<std::uint8_t>& content = {});
    // Our checker over the resource: its problems and notes. By default
    // after the volume synchronised, as a check after sync sees it: until
    // then directory entries may lag behind a file's writes.
    brelvaro::ntfs::NTFSVolume::CheckResult check(bool synchronizeFirst = true);
    // ntfsfix -n over the resource as it is now: no complaint (skipped without the tool).
    ::testing::AssertionResult ntfsfixClean();

    std::shared_ptr<MemoryResource> resource;
    std::shared_ptr<brelvaro::fskit::BrelvaroFileSystem> fileSystem;
    std::shared_ptr<brelvaro::fskit::BrelvaroVolume> volume;
    brelvaro::framework::FSItemRef root;
};

std::vector<std::uint8_t> bytesOf(const std::string& text);
