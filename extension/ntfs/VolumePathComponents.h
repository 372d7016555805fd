#pragma once
// How a "/"-separated path names its way from the root: empty components
// (leading, trailing, doubled slashes) and "." are dropped; ".." is a name
// like any other.
#include <string_view>
#include <vector>

namespace brelvaro::ntfs {

std::vector<std::string_view> pathComponents(std::string_view path);

} // namespace brelvaro::ntfs
