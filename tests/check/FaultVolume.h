#pragma once
// The small volume the fault tests damage: mkntfs with 4096-byte clusters,
// filled through ntfs-3g with
//   /fault/a      120 bytes        /fault/b, /fault/c   20 bytes each
//   /fault/data   3 clusters       /fault/other         3 clusters
//   /cap/1, /cap/2, /cap/3         100 clusters each
// /fault holds few enough names for its index to stay in the record.
#include <filesystem>

#include "CheckImages.h"
#include "check/CheckResult.h"

class FaultVolume {
public:
    static constexpr std::int64_t clusterSize = 4096;

    FaultVolume();
    const std::filesystem::path& image() const { return m_image; }
    // A fresh copy to damage, inside this volume's directory.
    std::filesystem::path copy() const;

private:
    TempDir m_directory;
    std::filesystem::path m_image;
};

// The check of an image, opened read-only.
CheckResult checkImage(const std::filesystem::path& image, bool strictSizes = false);
