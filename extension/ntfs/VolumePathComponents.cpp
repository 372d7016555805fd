/*
 * Splits a path at its slashes into views that borrow the caller's characters, so the path's
 * storage must outlive the result.
 */
#include "extension/ntfs/VolumePathComponents.h"

namespace brelvaro::ntfs {

std::vector<std::string_view> pathComponents(std::string_view path)
{
    std::vector<std::string_view> result;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos)
            slash = path.size();
        std::string_view component = path.substr(start, slash - start);
        if (!component.empty() && component != ".")
            result.push_back(component);
        // After the last component this becomes size + 1, which ends the loop.
        start = slash + 1;
    }
    return result;
}

} // namespace brelvaro::ntfs
