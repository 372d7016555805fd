#pragma once
// Builds FILE records and attribute-list values for crafted test volumes.
#include <cstdint>
#include <string>
#include <vector>

#include "device/Bytes.h"
#include "device/ByteWriter.h"
#include "ntfs/FileReference.h"
#include "ntfs/MFTRecord.h"
#include "ntfs/RecordEncoding.h"

inline Bytes fileRecord(std::uint64_t number, const std::vector<Bytes>& attributes, std::uint16_t flags = 1,
                        std::uint64_t base = 0, std::size_t recordSize = 1024)
{
    Bytes record = newRecordBuffer(recordSize, number, 1, flags);
    for (const Bytes& attribute : attributes)
        insertAttribute(attribute, record);
    setU64(record, base, RecordField::baseReference);
    return record;
}

struct ListEntry {
    std::uint32_t type;
    std::uint64_t startVCN;
    std::uint64_t record;
};

inline Bytes attributeListValue(const std::vector<ListEntry>& entries)
{
    Bytes value;
    for (const ListEntry& e : entries) {
        appendU32(value, e.type);
        appendU16(value, 32);
        value.push_back(0);  // name length
        value.push_back(26); // name offset
        appendU64(value, e.startVCN);
        appendU64(value, FileReference(e.record, 1).pack());
        appendU16(value, 0);
        value.resize(value.size() + 6, 0);
    }
    return value;
}

inline Bytes resident(std::uint32_t type, const std::string& name, const Bytes& value, bool indexed = false)
{
    return encodeResidentAttribute(type, name, value, 0, indexed);
}

// A non-resident extent starting at startVCN (the encoder writes VCN 0).
inline Bytes extent(std::uint64_t clusterSize, std::uint32_t type, const std::string& name, const RunList& runs,
                    std::uint64_t startVCN, std::uint64_t allocated, std::uint64_t dataSize, std::uint64_t initialized)
{
    Bytes attribute = encodeNonResidentAttribute(clusterSize, type, name, runs, allocated, dataSize, initialized, 0);
    setU64(attribute, startVCN, AttrField::startVCN);
    return attribute;
}
