#pragma once
// Helpers for the tests of the write side: a prepared SmallVolume, image
// files for the peer tools, and the cross-check of $Bitmap against the runs
// of every record in use.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "extension/device/NTFSError.h"
#include "tests/ntfs/SmallVolume.h"
#include "tests/support/ErrorText.h"

#define SKIP_WITHOUT_MKNTFS() \
    if (mkntfsMissing()) GTEST_SKIP() << "mkntfs fehlt"


std::unique_ptr<brelvaro::ntfs::NTFSVolume> preparedVolume(std::shared_ptr<brelvaro::device::BlockDevice> device);

using Range = std::pair<std::uint64_t, std::uint64_t>; // first cluster, count
// Marks every cluster in use on disk but the given ranges, which no file may use.
void setClusterBitmap(SmallVolume& small, const std::vector<Range>& free);
std::vector<Range> rangesOf(const std::vector<brelvaro::ntfs::ClusterPiece>& pieces);

// Where a record's unnamed $DATA starts on the device (its first run).
std::uint64_t dataOffset(brelvaro::ntfs::NTFSVolume& volume, std::uint64_t record);

// Writes the device's bytes to a file, and back.
void saveImage(const MemoryDevice& device, const std::filesystem::path& path);
brelvaro::device::Bytes loadImage(const std::filesystem::path& path);
// ntfsfix -n: exit status 0 and no complaint; the output otherwise.
::testing::AssertionResult ntfsfixClean(const std::filesystem::path& image);
// ntfsfix -n clean, and our checker finds no problem and no note.
::testing::AssertionResult peersAndCheckerClean(const std::filesystem::path& image);

// Clusters that the runs of the records in use claim.
std::vector<bool> clustersUsedByRecords(brelvaro::ntfs::NTFSVolume& volume);
// The $Bitmap as it is on disk, one flag per cluster.
std::vector<bool> bitmapOnDisk(brelvaro::ntfs::NTFSVolume& volume);
// Every cluster a record uses is marked in use in $Bitmap on disk.
::testing::AssertionResult noClusterFreeAndUsed(brelvaro::ntfs::NTFSVolume& volume);
