#include "ntfs/FileTimes.h"

#include "device/ByteView.h"
#include "device/ByteWriter.h"

FileTimes FileTimes::decode(std::span<const std::uint8_t> value, std::size_t at)
{
    ByteView view(value);
    view.need(at, bytes);
    return {view.u64(at + createdAt), view.u64(at + modifiedAt), view.u64(at + changedAt), view.u64(at + accessedAt)};
}

void FileTimes::encodeInto(std::span<std::uint8_t> value, std::size_t at) const
{
    setU64(value, created, at + createdAt);
    setU64(value, modified, at + modifiedAt);
    setU64(value, changed, at + changedAt);
    setU64(value, accessed, at + accessedAt);
}
