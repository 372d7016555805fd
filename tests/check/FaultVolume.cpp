#include "FaultVolume.h"

#include "device/FileDevice.h"

namespace {
int copies = 0;
}

FaultVolume::FaultVolume() : m_image(m_directory / "fault.img")
{
    makeNTFSImage(m_image, 16 * 1024 * 1024, clusterSize);
    ScopedMount mount(m_image, m_directory / "mnt");
    std::filesystem::create_directory(mount / "fault");
    writeFile(mount / "fault/a", std::string(120, 'a'));
    writeFile(mount / "fault/b", std::string(20, 'b'));
    writeFile(mount / "fault/c", std::string(20, 'c'));
    writeFile(mount / "fault/data", std::string(3 * clusterSize, 'd'));
    writeFile(mount / "fault/other", std::string(3 * clusterSize, 'o'));
    std::filesystem::create_directory(mount / "cap");
    for (const char* name : {"1", "2", "3"})
        writeFile(mount / "cap" / name, std::string(100 * clusterSize, name[0]));
}

std::filesystem::path FaultVolume::copy() const
{
    std::filesystem::path target = m_directory / ("damaged-" + std::to_string(copies++) + ".img");
    copyImage(m_image, target);
    return target;
}

CheckResult checkImage(const std::filesystem::path& image, bool strictSizes)
{
    NTFSVolume volume(std::make_shared<FileDevice>(image.string(), false));
    return volume.check(strictSizes);
}
