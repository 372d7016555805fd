#pragma once
// The sixteen reserved MFT records of a new NTFS volume, built from its
// layout, the format time and the cleaned label. Records 0 to 11 are the
// named system files that the root directory lists; 12 to 15 are reserved
// and nameless. A value; keeps copies of what it was given.
#include <cstdint>
#include <string>

#include "extension/device/Bytes.h"
#include "extension/format/NTFSLayout.h"

namespace brelvaro::format {

class NTFSSystemFiles {
public:
    static constexpr std::uint64_t recordCount = 16;
    static constexpr std::uint64_t namedRecordCount = 12;

    // time: NTFS time, used for every time field. label: UTF-8.
    NTFSSystemFiles(const NTFSLayout& layout, std::uint64_t time, std::string label);

    // The record's bytes without update sequence protection, as writeRecord() takes them.
    // REQUIRES: number < recordCount.
    device::Bytes record(std::uint64_t number) const;
    // The record's $FILE_NAME value, which is also the key of its root entry.
    // REQUIRES: number < namedRecordCount.
    device::Bytes fileName(std::uint64_t number) const;
    // Record number and sequence number, as directory entries refer to it.
    static std::uint64_t reference(std::uint64_t number);
    static std::uint16_t sequence(std::uint64_t number);

private:
    NTFSLayout m_layout;
    std::uint64_t m_time;
    std::string m_label;
};

} // namespace brelvaro::format
