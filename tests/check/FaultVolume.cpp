/*
 * Builds the NTFS image for the fault tests, hands out copies of it and runs the check on an
 * image. faultVolume gets the image through cachedBuild on its first call in a process and then
 * returns the same path. copyOfFaultVolume copies from there, and checkImage opens whatever image
 * it is given for reading and returns the result.
 */
#include "tests/check/FaultVolume.h"

#include "extension/device/FileDevice.h"
#include "tests/fixtures/FixtureCache.h"
using namespace brelvaro::check;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
void buildFaultVolume(const std::filesystem::path& directory)
{
    const std::filesystem::path image = directory / "fault.img";
    makeNTFSImage(image, 16 * 1024 * 1024, faultVolumeClusterSize);
    ScopedMount mount(image);
    std::filesystem::create_directory(mount / "fault");
    writeFile(mount / "fault/a", std::string(120, 'a'));
    writeFile(mount / "fault/b", std::string(20, 'b'));
    writeFile(mount / "fault/c", std::string(20, 'c'));
    writeFile(mount / "fault/data", std::string(3 * faultVolumeClusterSize, 'd'));
    writeFile(mount / "fault/other", std::string(3 * faultVolumeClusterSize, 'o'));
    std::filesystem::create_directory(mount / "cap");
    for (const char* name : {"1", "2", "3"})
        writeFile(mount / "cap" / name, std::string(100 * faultVolumeClusterSize, name[0]));
    // Writes may still be pending until the unmount succeeds, so a failure ends the build here.
    if (!mount.unmount())
        throw std::runtime_error("ntfs-3g did not unmount the fault volume cleanly");
    using std::filesystem::perms;
    // Without write permission, a test that opens the shared image by mistake is refused instead
    // of changing it for the others.
    std::filesystem::permissions(image, perms::owner_read | perms::group_read | perms::others_read);
}
} // namespace

const std::filesystem::path& faultVolume()
{
    // Bump the version whenever the layout above changes.
    static const std::filesystem::path image = cachedBuild("check-fault-volume", "1", buildFaultVolume) / "fault.img";
    return image;
}

std::filesystem::path copyOfFaultVolume(const std::filesystem::path& into)
{
    return copyOfImage(faultVolume(), into);
}

CheckResult checkImage(const std::filesystem::path& image, bool strictSizes)
{
    NTFSVolume volume(std::make_shared<FileDevice>(image.string(), false));
    return volume.check(strictSizes);
}
