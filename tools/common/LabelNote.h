#pragma once
// The warning when a label is longer than the file system holds and is
// stored cut.
#include <cstddef>
#include <optional>
#include <string>

namespace brelvaro::toolsupport {

// None when given fits in limit UTF-16 units; otherwise the warning naming
// kept, the label as stored.
std::optional<std::string> labelCutWarning(const std::string& given, const std::string& kept, std::size_t limit);

} // namespace brelvaro::toolsupport
