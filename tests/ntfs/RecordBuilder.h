/*
 * Assembles records and attributes as byte buffers, so that tests can lay out a record by hand.
 * The attributes come from resident and extent, the value of an attribute list from
 * attributeListValue, and fileRecord puts finished attributes into a record. List entries and
 * records both use sequence 1, so that references between them match.
 */
#pragma once
// Builds FILE records and attribute-list values for crafted test volumes.
#include <cstdint>
#include <string>
#include <vector>

#include "extension/device/ByteWriter.h"
#include "extension/device/Bytes.h"
#include "extension/ntfs/FileReference.h"
#include "extension/ntfs/MFTRecord.h"
#include "extension/ntfs/RecordEncoding.h"

inline brelvaro::device::Bytes fileRecord(std::uint64_t number, const std::vector<brelvaro::device::Bytes>& attributes, std::uint16_t flags = 1,
                        std::uint64_t base = 0, std::size_t recordSize = 1024)
{
    brelvaro::device::Bytes record = brelvaro::ntfs::newRecordBuffer(recordSize, number, 1, flags);
    for (const brelvaro::device::Bytes& attribute : attributes)
        brelvaro::ntfs::insertAttribute(attribute, record);
    // 0 marks a base record; for an extension record the caller passes the packed reference of its
    // base.
    brelvaro::device::setU64(record, base, brelvaro::ntfs::RecordField::baseReference);
    return record;
}

struct ListEntry {
    std::uint32_t type;
    std::uint64_t startVCN;
    std::uint64_t record;
};

inline brelvaro::device::Bytes attributeListValue(const std::vector<ListEntry>& entries)
{
    brelvaro::device::Bytes value;
    for (const ListEntry& e : entries) {
        // 4 + 2 + 1 + 1 + 8 + 8 + 2 bytes make 26, and 6 zeros pad the entry to the 32 it states.
        // With no name, the name offset points to the end of the fields. Two entries give 64
        // bytes.
        brelvaro::device::appendU32(value, e.type);
        brelvaro::device::appendU16(value, 32);
        value.push_back(0);  // name length
        value.push_back(26); // name offset
        brelvaro::device::appendU64(value, e.startVCN);
        brelvaro::device::appendU64(value, brelvaro::ntfs::FileReference(e.record, 1).pack());
        brelvaro::device::appendU16(value, 0);
        value.resize(value.size() + 6, 0);
    }
    return value;
}

inline brelvaro::device::Bytes resident(std::uint32_t type, const std::string& name, const brelvaro::device::Bytes& value, bool indexed = false)
{
    return brelvaro::ntfs::encodeResidentAttribute(type, name, value, 0, indexed);
}

// A non-resident extent starting at startVCN (the encoder writes VCN 0).
inline brelvaro::device::Bytes extent(std::uint64_t clusterSize, std::uint32_t type, const std::string& name, const brelvaro::ntfs::RunList& runs,
                    std::uint64_t startVCN, std::uint64_t allocated, std::uint64_t dataSize, std::uint64_t initialized)
{
    brelvaro::device::Bytes attribute = brelvaro::ntfs::encodeNonResidentAttribute(clusterSize, type, name, runs, allocated, dataSize, initialized, 0);
    brelvaro::device::setU64(attribute, startVCN, brelvaro::ntfs::AttrField::startVCN);
    return attribute;
}
