#pragma once
// The only programs the administrator companion runs, each by a fixed
// absolute path built into the companion. A request names one of them; no
// other name, no path and no shell is ever accepted, so the companion cannot
// be talked into running anything else as root.
#include <optional>
#include <string>
#include <string_view>

namespace brelvaro::platform {

class KnownCommands {
public:
    // The absolute path of the named program; none for any other name.
    static std::optional<std::string> pathOf(std::string_view name);
};

} // namespace brelvaro::platform
