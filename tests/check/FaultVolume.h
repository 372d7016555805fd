#pragma once
// The small volume the fault tests damage, built once per build tree: mkntfs
// with 4096-byte clusters, filled through ntfs-3g with
//   /fault/a      120 bytes        /fault/b, /fault/c   20 bytes each
//   /fault/data   3 clusters       /fault/other         3 clusters
//   /cap/1, /cap/2, /cap/3         100 clusters each
// /fault holds few enough names for its index to stay in the record.
// The cached image is never written: tests damage a copy.
#include <filesystem>

#include "extension/check/CheckResult.h"
#include "tests/check/CheckImages.h"

constexpr std::int64_t faultVolumeClusterSize = 4096;

const std::filesystem::path& faultVolume();

// A fresh copy of the fault volume to damage, at into.
std::filesystem::path copyOfFaultVolume(const std::filesystem::path& into);

// The check of an image, opened read-only.
brelvaro::check::CheckResult checkImage(const std::filesystem::path& image, bool strictSizes = false);
