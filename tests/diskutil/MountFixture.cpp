/*
 * Gives each test its own directories for the tool and keeps its loop disks. The constructor sets
 * the paths that every diskutil call passes on, and SetUp skips the test where loop devices cannot
 * be used. Tests then add disks, place the files the tool looks for in the container, and read the
 * result from the system's mount table rather than from the tool.
 */
#include "tests/diskutil/MountFixture.h"

#include <ctime>
#include <fstream>
#include <sstream>

#include "platform/fskit/PropertyList.h"

using namespace brelvaro::framework;

DiskutilMountTest::DiskutilMountTest()
{
    m_run.mediaRoot = (m_places / "media").string();
    m_run.stateDir = (m_places / "state").string();
    m_run.container = (m_places / "container").string();
    std::filesystem::create_directories(m_run.container);
    std::filesystem::permissions(m_run.container, std::filesystem::perms(0755));
    // Other users must be able to pass through the temporary directory to reach what lies inside
    // it.
    std::filesystem::permissions(m_places.path(), std::filesystem::perms(0755));
}

void DiskutilMountTest::SetUp()
{
    if (!canUseLoopDevices())
        GTEST_SKIP() << "needs root, loop devices, sfdisk and partx";
}

LoopDisk& DiskutilMountTest::addDisk(std::uint64_t sizeBytes, const std::string& sfdiskScript, bool readOnly)
{
    const std::filesystem::path directory = m_places / ("disk" + std::to_string(m_disks.size()));
    std::filesystem::create_directories(directory);
    // The list keeps its elements in place, so references handed out earlier stay valid when more
    // disks are added.
    LoopDisk& disk = m_disks.emplace_back(directory, sizeBytes, sfdiskScript, readOnly);
    // ASSERT_TRUE cannot be used in a function that returns a value; callers that depend on the
    // disk check attached() themselves.
    EXPECT_TRUE(disk.attached());
    return disk;
}

std::filesystem::path DiskutilMountTest::containerFile(const std::string& name) const
{
    return std::filesystem::path(m_run.container) / name;
}

void DiskutilMountTest::placeMarker() const { std::ofstream(containerFile("treiber-aktiv")).close(); }

void DiskutilMountTest::placeFormatRequest(const std::string& bsd, std::uint64_t bytes, const std::string& format,
                                           const std::string& name) const
{
    std::ofstream(containerFile("format-auftrag.plist"))
        << xmlPropertyList({ { "bsd", bsd }, { "zeit", double(std::time(nullptr)) }, { "bytes", bytes },
                             { "name", name }, { "format", format } });
}

DiskutilMountTest::Mounted DiskutilMountTest::mountOf(const std::string& devicePath)
{
    Mounted mounted;
    // Raw output separates the columns by single blanks, which the stream below relies on. A
    // device that is not mounted gives no line and leaves all three fields empty.
    const std::string line =
        runCommand("findmnt -n -r -o TARGET,FSTYPE,OPTIONS -S " + shellQuoted(devicePath) + " | head -1").output;
    std::istringstream fields(line);
    fields >> mounted.target >> mounted.type >> mounted.options;
    // findmnt -r writes blanks in paths as \x20.
    for (std::size_t at; (at = mounted.target.find("\\x20")) != std::string::npos;)
        mounted.target.replace(at, 4, " ");
    return mounted;
}
