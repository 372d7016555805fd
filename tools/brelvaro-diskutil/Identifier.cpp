/*
 * Checks device names and derives node paths and partition names from them, as string work without
 * touching the system.
 */
#include "tools/brelvaro-diskutil/Identifier.h"

namespace brelvaro::diskutil {

bool validIdentifier(std::string_view identifier)
{
    if (identifier.empty() || identifier.size() > 64)
        return false;
    for (char c : identifier) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

std::string devicePath(std::string_view identifier) { return "/dev/" + std::string(identifier); }

std::string partitionName(std::string_view disk, unsigned number)
{
    // sdb and 1 give sdb1, but loop3 and 1 give loop3p1; joined plainly, loop31 would read as
    // another disk.
    std::string name(disk);
    if (!name.empty() && name.back() >= '0' && name.back() <= '9')
        name += 'p';
    return name + std::to_string(number);
}

} // namespace brelvaro::diskutil
