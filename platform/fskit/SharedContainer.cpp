/*
 * Works out the group's directory as a path only; it neither creates it nor checks that it exists.
 */
#include "platform/fskit/SharedContainer.h"

#include <cstdlib>
#include <string>

namespace brelvaro::framework {

std::optional<std::filesystem::path> containerForApplicationGroup(std::string_view groupIdentifier)
{
    // The setting wins over the identifier, even an empty one.
    if (const char* setting = std::getenv("BRELVARO_CONTAINER")) {
        if (*setting == '\0')
            return std::nullopt;
        return std::filesystem::path(setting);
    }
    if (groupIdentifier.empty())
        return std::nullopt;
    return std::filesystem::path("/var/lib") / std::string(groupIdentifier);
}

} // namespace brelvaro::framework
