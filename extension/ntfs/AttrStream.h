#pragma once
// An attribute stream assembled from one or more attribute extents: either a
// resident value or a complete run list. A snapshot: code that changes a
// stream builds a new one afterwards.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "extension/device/Bytes.h"
#include "extension/ntfs/Run.h"

namespace brelvaro::ntfs {

struct AttrStream {
    std::optional<device::Bytes> residentValue;
    RunList runs;
    std::uint64_t dataSize = 0;
    std::uint64_t initializedSize = 0;
    std::uint16_t flags = 0;
    std::uint16_t compressionUnit = 0;
};

struct Attribute;

// The stream of the attributes of that type and name (names compare
// canonically), its extents in VCN order; none when there is no such attribute.
std::optional<AttrStream> streamOf(const std::vector<Attribute>& attributes, std::uint32_t type,
                                   std::string_view name);

} // namespace brelvaro::ntfs
