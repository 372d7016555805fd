#pragma once
// An attribute stream assembled from one or more attribute extents: either a
// resident value or a complete run list. A snapshot: code that changes a
// stream builds a new one afterwards.
#include <cstdint>
#include <optional>

#include "device/Bytes.h"
#include "ntfs/Run.h"

struct AttrStream {
    std::optional<Bytes> residentValue;
    RunList runs;
    std::uint64_t dataSize = 0;
    std::uint64_t initializedSize = 0;
    std::uint16_t flags = 0;
    std::uint16_t compressionUnit = 0;
};
