#pragma once
// A fresh mkntfs volume in an image file of its own, opened for writing as
// often as a test likes, and checked by the peers and our checker.
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "extension/device/FileDevice.h"
#include "extension/ntfs/NTFSVolume.h"
#include "tests/fixtures/RunCommand.h"
#include "tests/fixtures/ScopedTempDir.h"
#include "tests/ntfs/WritableVolume.h"

class ImageVolume {
public:
    explicit ImageVolume(int clusterSize, const char* size = "64M")
    {
        image = dir / "volume.img";
        runCommand("truncate -s " + std::string(size) + " " + shellQuoted(image.string()));
        int status = runCommand("mkntfs -F -Q -q -c " + std::to_string(clusterSize) + " " + shellQuoted(image.string())
                                + " >/dev/null 2>&1")
                         .exitStatus;
        EXPECT_EQ(status, 0);
    }
    std::unique_ptr<brelvaro::ntfs::NTFSVolume> open()
    {
        auto volume = std::make_unique<brelvaro::ntfs::NTFSVolume>(
            std::make_shared<brelvaro::device::FileDevice>(image.string(), true));
        volume->prepareForWriting();
        return volume;
    }
    ::testing::AssertionResult clean() { return peersAndCheckerClean(image); }

    ScopedTempDir dir;
    std::filesystem::path image;
};
