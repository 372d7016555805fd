#pragma once
// The $R index of $Extend\$Reparse, which lists every record that carries
// a reparse point, by tag and file reference. A short-lived editor: each
// change reads the record and writes it back. Kept while the index lives in
// the record's index root; an index that has grown into blocks, or a root
// with no room for one more entry, is left as it is: the list is derived
// from the records, and Windows' check completes it. Volumes without
// $Reparse have nothing to keep. Refers to the volume, which must outlive it.
#include <cstdint>
#include <span>
#include <vector>

#include "extension/device/Bytes.h"

namespace brelvaro::ntfs {

class VolumeMachinery;

// One entry's key: the tag, then the file reference; they sort as
// little-endian 32-bit words, the tag first.
struct ReparseIndexKey {
    std::uint32_t tag = 0;
    std::uint64_t reference = 0;

    static constexpr std::size_t size = 12;
    // Throws corrupt unless key holds exactly the 12 bytes.
    static ReparseIndexKey parse(std::span<const std::uint8_t> key);
    device::Bytes encode() const;
    bool operator<(const ReparseIndexKey& other) const;
    bool operator==(const ReparseIndexKey& other) const = default;
};

class ReparseIndex {
public:
    explicit ReparseIndex(VolumeMachinery& volume) : m_volume(volume) {}

    void add(const ReparseIndexKey& key);
    void remove(const ReparseIndexKey& key);
    // The keys in the index root; empty without $Reparse.
    std::vector<ReparseIndexKey> keys();

private:
    // Reads the root's keys, lets change edit them, and writes the record
    // when they changed and still fit.
    template <typename Change>
    void edit(Change&& change);

    VolumeMachinery& m_volume;
};

} // namespace brelvaro::ntfs
