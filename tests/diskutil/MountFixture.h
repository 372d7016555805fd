#pragma once
// A test's own places for the tool (mount points, bookkeeping, shared
// container) and its loop disks. Disks are torn down before the places, so
// nothing is still mounted inside them when they are removed.
#include <gtest/gtest.h>

#include <list>
#include <optional>

#include "tests/diskutil/DiskutilRun.h"
#include "tests/diskutil/LoopDisk.h"
#include "tests/fixtures/ScopedTempDir.h"

class DiskutilMountTest : public ::testing::Test {
protected:
    DiskutilMountTest();
    void SetUp() override;

    // A new loop disk; the test fails when it cannot be attached.
    LoopDisk& addDisk(std::uint64_t sizeBytes, const std::string& sfdiskScript, bool readOnly = false);
    std::filesystem::path containerFile(const std::string& name) const;
    void placeMarker() const;
    // A format request as the disk manager writes it, for the device named.
    void placeFormatRequest(const std::string& bsd, std::uint64_t bytes, const std::string& format,
                            const std::string& name) const;
    CommandResult diskutil(const std::string& arguments) const { return runDiskutil(arguments, m_run); }
    // The mount table's line for a device: target, type and options; empty when not mounted.
    struct Mounted {
        std::string target, type, options;
        bool readOnly() const { return ("," + options + ",").find(",ro,") != std::string::npos; }
    };
    static Mounted mountOf(const std::string& devicePath);

    ScopedTempDir m_places {"brelvaro-diskutil", privateTempParent()};
    DiskutilPlaces m_run;
    std::list<LoopDisk> m_disks;
};
