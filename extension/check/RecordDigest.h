#pragma once
// What the directory walk needs to know of each record in use — flags,
// sequence number, the names it gives itself with their times and the size
// of its data —
// taken while the record pass has the record parsed, so that the walk does
// not read the $MFT a second time, record by record and out of order.
// Filled in ascending record order; owns copies of the names.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extension/ntfs/MFTRecord.h"

namespace brelvaro::device {
class ByteView;
}

namespace brelvaro::check {

class RecordDigest {
public:
    struct Facts {
        std::uint64_t number = 0;
        std::uint16_t sequence = 0;
        std::uint16_t flags = 0;
        bool attributeList = false;
        // The record's own unnamed $DATA includes the extent at VCN 0, so the
        // extension records cannot change which extent gives the size.
        bool holdsFirstDataExtent = false;
        std::optional<std::uint64_t> dataSize; // of the unnamed $DATA among its own attributes
        std::size_t firstName = 0;
        std::size_t nameEnd = 0;

        bool isDirectory() const { return flags & ntfs::recordIsDirectory; }
    };

    // REQUIRES: records come in ascending order of number.
    void add(const ntfs::MFTRecord& record);
    const Facts* find(std::uint64_t number) const;
    // Whether one of the record's own resident $FILE_NAMEs is this name in this directory.
    bool names(const Facts& facts, std::uint64_t directory, std::u16string_view name) const;
    // The times that name keeps in the record (created, modified, record
    // changed, accessed); absent when the record's own names do not hold it.
    using NameTimes = std::array<std::uint64_t, 4>;
    std::optional<NameTimes> timesOf(const Facts& facts, std::uint64_t directory, std::u16string_view name) const;

private:
    struct Name {
        std::uint64_t parent = 0; // record number only
        std::size_t offset = 0;   // in m_units
        std::size_t length = 0;
        NameTimes times{};
    };
    const Name* find(const Facts& facts, std::uint64_t directory, std::u16string_view name) const;

    std::vector<Facts> m_facts;
    std::vector<Name> m_names;
    std::u16string m_units;
};

// The directory and the name a resident $FILE_NAME value gives; absent when
// the value is too short to hold them.
struct FileNameLink {
    std::uint64_t parent = 0;
    std::u16string name;
    RecordDigest::NameTimes times{};
};
// The times of a $FILE_NAME value or index key, in the order of NameTimes.
// REQUIRES: value holds the fixed part up to the name.
RecordDigest::NameTimes fileNameTimes(device::ByteView value);
std::optional<FileNameLink> fileNameLink(const ntfs::Attribute& attribute);

} // namespace brelvaro::check
