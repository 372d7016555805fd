#pragma once
// A file as NTFS names it from elsewhere (directory entries, parent links,
// base records, attribute lists): its record number and the sequence number
// the record had when the reference was made. Records are reused as soon as
// a file goes, and their sequence number moves on: a reference whose sequence
// no longer matches names a file that is gone. On disk both share one u64,
// the record number in the low 48 bits; pack() and unpack() are the only
// places that know it.
#include <cstdint>

namespace brelvaro::ntfs {

struct FileReference {
    std::uint64_t record = 0;
    // 0, which no record in use carries: whichever file holds the record now.
    std::uint16_t sequence = 0;

    // A bare record number stands for whichever file holds the record now.
    constexpr FileReference(std::uint64_t record = 0) : record(record) {}
    constexpr FileReference(std::uint64_t record, std::uint16_t sequence) : record(record), sequence(sequence) {}

    static constexpr std::uint64_t recordMask = (std::uint64_t(1) << 48) - 1;
    static constexpr FileReference unpack(std::uint64_t packed)
    {
        return {packed & recordMask, std::uint16_t(packed >> 48)};
    }
    // REQUIRES: record below 2^48.
    constexpr std::uint64_t pack() const { return record | std::uint64_t(sequence) << 48; }
    // Whether a sequence number was given to compare the record with.
    constexpr bool checksSequence() const { return sequence != 0; }

    friend constexpr bool operator==(const FileReference&, const FileReference&) = default;
};

} // namespace brelvaro::ntfs
