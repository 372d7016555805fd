#pragma once
// The directory an app group shares between the disk manager and the
// driver. On Linux it comes from the setting BRELVARO_CONTAINER (an empty
// value means the group has no container) and defaults to /var/lib/<group>.
#include <filesystem>
#include <optional>
#include <string_view>

namespace brelvaro::framework {

std::optional<std::filesystem::path> containerForApplicationGroup(std::string_view groupIdentifier);

} // namespace brelvaro::framework
