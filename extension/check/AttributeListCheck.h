#pragma once
// One file's attribute list against the records it names: each of them in
// use, an extension record of this very file (its base reference points
// back with the base's sequence number) and named with its own sequence
// number; each entry finds the attribute it names (type, name, instance
// and starting VCN) in its record, each attribute of those records is
// listed once, and the extents of each non-resident attribute make up one
// stream (ExtentCheck). Nothing is followed beyond the list: an extension
// record's own list is not one, so no chain of records can loop.
// Refers to the volume; holds the records of one list while it checks them.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "extension/check/ExtentCheck.h"
#include "extension/ntfs/FileReference.h"
#include "extension/ntfs/MFTRecord.h"
#include "extension/ntfs/NTFSVolume.h"

namespace brelvaro::check {

class AttributeListCheck {
public:
    using Report = std::function<void(std::string text)>;

    AttributeListCheck(ntfs::NTFSVolume& volume, ExtentCheck& extents, Report problem);

    // Checks the list of the base record; returns the extension records
    // that it names and that name it as their base, whatever else is wrong
    // with them, and, when the list cannot be read, none.
    struct Outcome {
        bool listRead = false;
        std::vector<std::uint64_t> extensionRecords;
    };
    Outcome check(std::uint64_t base);

private:
    // A record the list names, as the check sees it.
    struct ListedRecord {
        std::uint64_t number = 0;
        std::uint16_t sequence = 0;
        ntfs::FileReference baseReference;
        ntfs::MFTRecord record;
        std::vector<std::uint16_t> instances; // of record.attributes, in order
        std::vector<bool> listed;             // found by an entry
    };
    static ListedRecord readListed(ntfs::NTFSVolume& volume, std::uint64_t number);
    // The extension record number, or none when it cannot serve (reported).
    std::optional<ListedRecord> extension(const ListedRecord& base, std::uint64_t number, Outcome& outcome);
    // records: the base record first.
    void checkExtents(const std::vector<ListedRecord>& records);

    ntfs::NTFSVolume& m_volume;
    ExtentCheck& m_extents;
    Report m_problem;
};

} // namespace brelvaro::check
