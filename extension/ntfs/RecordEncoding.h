#pragma once
// Serialisers for records and attributes, and the editors that change a
// record buffer in place. The builders never fail; the editors refuse an edit
// that does not fit and then leave the buffer untouched.
#include <cstdint>
#include <string_view>

#include "extension/device/Bytes.h"
#include "extension/ntfs/Collation.h"
#include "extension/ntfs/Run.h"

namespace brelvaro::ntfs {

// A zero-filled FILE record of recordSize bytes with a valid header, no
// attributes and update sequence number 0 (the first protection makes it 1).
device::Bytes newRecordBuffer(std::size_t recordSize, std::uint64_t number, std::uint16_t sequence, std::uint16_t flags);

// REQUIRES: name has at most 255 UTF-16 units; the value offset stays below 65,529.
device::Bytes encodeResidentAttribute(std::uint32_t type, std::string_view name, const device::Bytes& value, std::uint16_t flags,
                              bool indexed);
device::Bytes encodeNonResidentAttribute(std::uint64_t clusterSize, std::uint32_t type, std::string_view name,
                                 const RunList& runs, std::uint64_t allocatedSize, std::uint64_t dataSize,
                                 std::uint64_t initializedSize, std::uint16_t flags);

// Replaces [at, at + removing) by inserting, keeping the buffer length and
// updating bytes in use.
void replaceBytes(device::Bytes& record, std::size_t at, std::size_t removing, const device::Bytes& inserting);
// Replaces the attribute at [at, at + length), keeping its instance number.
void replaceAttribute(device::Bytes& record, std::size_t at, std::size_t length, device::Bytes attribute);
// Inserts in type order, then name order, after attributes of equal type and
// name; gives the attribute the record's next instance number. With the
// volume's up-case table, names order as NTFS orders them (up-cased first,
// exact units as the tie-break), so that other implementations' searches
// find every stream; without it, by plain code units.
void insertAttribute(device::Bytes attribute, device::Bytes& record, const UpcaseTable* upcase = nullptr);

} // namespace brelvaro::ntfs
