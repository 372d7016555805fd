#include "app/platform/companion/KnownCommands.h"

#include <array>
#include <utility>

namespace brelvaro::platform {

namespace {

// The installed locations (scripts/setup puts our tools there). A build for
// the tests, never installed, looks them all up in one directory of its build
// tree instead, where a test puts stand-ins.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> installed{{
    {"brelvaro-diskutil", "/usr/bin/brelvaro-diskutil"},
    {"kelmscan", "/usr/bin/kelmscan"},
    {"umount", "/usr/bin/umount"},
    {"findmnt", "/usr/bin/findmnt"},
}};

} // namespace

std::optional<std::string> KnownCommands::pathOf(std::string_view name)
{
    for (const auto& [knownName, path] : installed) {
        if (name != knownName)
            continue;
#ifdef BRELVARO_ADMIN_TEST_TOOLS
        return std::string(BRELVARO_ADMIN_TEST_TOOLS) + '/' + std::string(name);
#else
        return std::string(path);
#endif
    }
    return std::nullopt;
}

} // namespace brelvaro::platform
