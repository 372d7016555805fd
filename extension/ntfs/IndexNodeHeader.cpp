#include "ntfs/IndexNodeHeader.h"

#include "device/ByteView.h"
#include "device/ByteWriter.h"

IndexNodeHeader IndexNodeHeader::decode(std::span<const std::uint8_t> buffer, std::size_t at)
{
    ByteView view(buffer);
    view.need(at, bytes);
    return {view.u32(at + firstEntryAt), view.u32(at + entriesEndAt), view.u32(at + allocatedEndAt),
            view.u8(at + flagsAt)};
}

void IndexNodeHeader::encodeInto(std::span<std::uint8_t> buffer, std::size_t at) const
{
    setU32(buffer, firstEntry, at + firstEntryAt);
    setU32(buffer, entriesEnd, at + entriesEndAt);
    setU32(buffer, allocatedEnd, at + allocatedEndAt);
    setU32(buffer, flags, at + flagsAt);
}

void IndexNodeHeader::appendTo(Bytes& buffer) const
{
    buffer.resize(buffer.size() + bytes, 0);
    encodeInto(buffer, buffer.size() - bytes);
}
