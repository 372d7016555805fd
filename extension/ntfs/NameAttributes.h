#pragma once
// The $FILE_NAME attributes of one record, located for editing, and the
// choice of which of them one directory entry stands for.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extension/device/Bytes.h"
#include "extension/ntfs/FileReference.h"

namespace brelvaro::ntfs {

struct NameAttr {
    std::ptrdiff_t offset = 0;
    std::ptrdiff_t length = 0;
    std::uint64_t parent = 0;
    std::u16string name;
    std::uint8_t nameSpace = 0;
    device::Bytes value;
};

std::vector<NameAttr> nameAttributes(const device::Bytes& record);
// The $FILE_NAME value of a new name in the POSIX namespace, all four times
// at time, sizes 0.
device::Bytes fileNameValue(FileReference parent, std::uint64_t time, bool isDirectory, std::u16string_view name);
// A new name in the POSIX namespace with the times, sizes and attributes
// the model repeats.
device::Bytes fileNameValueLike(const NameAttr& model, FileReference parent, std::u16string_view name);
// The name in directory with exactly these units, plus its Win32/DOS partner.
std::vector<NameAttr> namesToRemove(const std::vector<NameAttr>& names, std::uint64_t directory,
                                    std::u16string_view name);
// Removes the given attributes from the record, highest offset first.
void removeNameAttributes(device::Bytes& record, std::vector<NameAttr> names);
// The allocated and data sizes a file's $FILE_NAMEs repeat, from the header
// of its unnamed $DATA; none when it has none.
struct RepeatedSizes {
    std::uint64_t allocated = 0;
    std::uint64_t size = 0;
};
std::optional<RepeatedSizes> repeatedSizes(const device::Bytes& record);
// Adds delta to the record's link count, which never goes below 0.
void adjustLinkCount(device::Bytes& record, int delta);

} // namespace brelvaro::ntfs
