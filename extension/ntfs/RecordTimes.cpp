/*
 * Stamps a new time into the bytes of one MFT record held in memory: a resident value is decoded,
 * the fields concerned are changed, and it is encoded back over the same bytes. No length or
 * offset moves, so an attribute list taken beforehand still fits afterwards. Nothing here reaches
 * the device; storing the record is left to the caller.
 */
#include "extension/ntfs/RecordTimes.h"

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"
#include "extension/ntfs/DirEntry.h"
#include "extension/ntfs/FileNameValue.h"
#include "extension/ntfs/StandardInformation.h"

namespace brelvaro::ntfs {

void setChangeTimes(device::Bytes& record, const RawAttributes& listed, std::uint64_t time)
{
    for (const RawAttr& attribute : listed.attributes) {
        // A non-resident attribute has its value in clusters, not in these bytes.
        if (attribute.nonResident)
            continue;
        device::ByteView header = device::ByteView(record).slice(std::size_t(attribute.offset), std::size_t(attribute.length));
        std::size_t value = std::size_t(attribute.offset) + header.u16(AttrField::valueOffset);
        std::size_t length = header.u32(AttrField::valueLength);
        // The offset and length come from the record itself, and subspan does not check them, so
        // they are checked first.
        device::ByteView(record).need(value, length);
        std::span<std::uint8_t> stored = std::span(record).subspan(value, length);
        if (attribute.type == AttrType::standardInformation && length >= StandardInformation::minimumBytes) {
            StandardInformation standard = StandardInformation::decode(stored);
            standard.times.modified = standard.times.changed = time;
            standard.encodeInto(stored);
        } else if (attribute.type == AttrType::fileName && length >= FileNameValue::fixedBytes) {
            // Decoding the stored times first keeps the ones that are not set here.
            FileTimes times = FileTimes::decode(stored, FileNameValue::timesAt);
            times.modified = times.changed = time;
            times.encodeInto(stored, FileNameValue::timesAt);
        }
    }
}

void setChangeTimes(device::Bytes& record, std::uint64_t time)
{
    setChangeTimes(record, rawAttributes(record), time);
}

void setStatusChangeTime(device::Bytes& record, std::uint64_t time)
{
    for (const RawAttr& attribute : rawAttributes(record).attributes) {
        if (attribute.type != AttrType::standardInformation || attribute.nonResident)
            continue;
        device::ByteView header = device::ByteView(record).slice(std::size_t(attribute.offset), std::size_t(attribute.length));
        std::size_t value = std::size_t(attribute.offset) + header.u16(AttrField::valueOffset);
        std::size_t length = header.u32(AttrField::valueLength);
        device::ByteView(record).need(value, length);
        if (length >= StandardInformation::minimumBytes) {
            std::span<std::uint8_t> bytes = std::span(record).subspan(value, length);
            StandardInformation standard = StandardInformation::decode(bytes);
            standard.times.changed = time;
            standard.encodeInto(bytes);
        }
        // The first resident $STANDARD_INFORMATION ends the search, even one too short to be
        // stamped.
        return;
    }
}

} // namespace brelvaro::ntfs
