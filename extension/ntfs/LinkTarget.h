#pragma once
// The target of a symbolic link between the host's form and the one Windows
// stores. A relative target is stored as Windows stores one, with
// backslashes and the relative flag, and reads back with slashes. An
// absolute host path has no Windows form: it is stored as it is, without
// the relative flag and without the \??\ prefix of Windows' absolute paths,
// so that Windows and other drivers find no drive in it and we read it back
// exactly. Windows' absolute targets (\??\C:\… in symbolic links and
// junctions) are shown relative to the link, as if the volume were that
// drive, never leading above the volume's root; any other target is shown
// as one name, which leads nowhere.
#include <cstddef>
#include <string>
#include <string_view>

#include "extension/ntfs/ReparsePoint.h"

namespace brelvaro::ntfs {

// invalidName for an empty target; nameTooLong beyond maxLinkTargetUnits.
ReparsePoint symbolicLinkPoint(std::string_view target);
// Both paths of a link fit the 16 KiB a reparse point holds.
constexpr std::size_t maxLinkTargetUnits = 4080;

// depth: the directories between the volume's root and the link's directory.
std::string hostLinkTarget(const ReparsePoint& point, std::size_t depth);

} // namespace brelvaro::ntfs
