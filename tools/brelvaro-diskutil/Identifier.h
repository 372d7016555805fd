#pragma once
// Device identifiers as the tool takes and prints them: kernel names of
// block devices (sdb, sdb1, loop3p1, mmcblk0p1). Every name from the command
// line passes validIdentifier() before it reaches a path or another program.
#include <string>
#include <string_view>

namespace brelvaro::diskutil {

// Only lower-case letters and digits, at least one character.
bool validIdentifier(std::string_view identifier);

// "/dev/" + identifier.
std::string devicePath(std::string_view identifier);

// The kernel's name for partition number of disk: a "p" goes between a
// disk name ending in a digit and the number (loop3p1, mmcblk0p1, sdb1).
std::string partitionName(std::string_view disk, unsigned number);

} // namespace brelvaro::diskutil
