#include "ntfs/RecordTimes.h"

#include "device/ByteView.h"
#include "device/ByteWriter.h"
#include "ntfs/DirEntry.h"

namespace {
// In $STANDARD_INFORMATION.
constexpr std::size_t standardModified = 8;
constexpr std::size_t standardChanged = 16;
} // namespace

void setChangeTimes(Bytes& record, const RawAttributes& listed, std::uint64_t time)
{
    for (const RawAttr& attribute : listed.attributes) {
        if (attribute.nonResident)
            continue;
        ByteView header = ByteView(record).slice(std::size_t(attribute.offset), std::size_t(attribute.length));
        std::size_t value = std::size_t(attribute.offset) + header.u16(AttrField::valueOffset);
        std::size_t length = header.u32(AttrField::valueLength);
        ByteView(record).need(value, length);
        if (attribute.type == AttrType::standardInformation && length >= standardChanged + 8) {
            setU64(record, time, value + standardModified);
            setU64(record, time, value + standardChanged);
        } else if (attribute.type == AttrType::fileName && length >= FileNameField::name) {
            setU64(record, time, value + FileNameField::modified);
            setU64(record, time, value + FileNameField::changed);
        }
    }
}

void setChangeTimes(Bytes& record, std::uint64_t time)
{
    setChangeTimes(record, rawAttributes(record), time);
}
