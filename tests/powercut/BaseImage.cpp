/*
 * Formats an image file per geometry with mkntfs, lets the engine prepare it, and hands out the
 * resulting bytes. Images are cached by geometry name, so workloads on the same geometry start
 * from identical content.
 */
#include "tests/powercut/BaseImage.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "extension/ntfs/NTFSVolume.h"
#include "tests/fixtures/RunCommand.h"
#include "tests/fixtures/ScopedTempDir.h"
#include "tests/support/MemoryDevice.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
// Room for a few hundred files and a grown $MFT, small enough to check often.
constexpr std::uintmax_t imageBytes = 16 * 1024 * 1024;

std::optional<Bytes> formatted(const Geometry& geometry)
{
    ScopedTempDir dir("powercut-base");
    const std::filesystem::path image = dir / "base.img";
    { std::ofstream(image).close(); }
    // resize_file needs an existing file, hence the empty one created just before.
    std::filesystem::resize_file(image, imageBytes);
    CommandResult made = runCommand("PATH=$PATH:/usr/sbin:/sbin mkntfs -F -Q -q -c " + std::to_string(geometry.clusterSize)
                                    + " -s " + std::to_string(geometry.sectorSize) + " -p 0 -H 0 -S 0 -L Stromausfall "
                                    + shellQuoted(image.string()) + " 2>&1");
    if (made.exitStatus != 0)
        return std::nullopt;
    std::ifstream in(image, std::ios::binary);
    auto device = std::make_shared<MemoryDevice>(Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    // The journal reset is not part of any workload.
    NTFSVolume(device).prepareForWriting();
    // Taken after the preparation, so the bytes include the reset journal.
    return std::move(device->bytes);
}
} // namespace

std::string Geometry::name() const
{
    // Also the cache key, for example c4096s512; a new field missing here would make different
    // geometries share an image.
    return "c" + std::to_string(clusterSize) + "s" + std::to_string(sectorSize);
}

const Bytes* baseImage(const Geometry& geometry)
{
    // Map entries do not move, so returned pointers stay valid. A failure is cached as nullopt and
    // not retried.
    static std::map<std::string, std::optional<Bytes>> images;
    auto found = images.find(geometry.name());
    if (found == images.end())
        found = images.emplace(geometry.name(), formatted(geometry)).first;
    return found->second ? &*found->second : nullptr;
}
