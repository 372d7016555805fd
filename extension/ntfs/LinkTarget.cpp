#include "extension/ntfs/LinkTarget.h"

#include <optional>
#include <vector>

#include "extension/device/NTFSError.h"
#include "extension/device/Unicode.h"

namespace brelvaro::ntfs {

namespace {
std::u16string replaced(std::u16string units, char16_t from, char16_t to)
{
    for (char16_t& unit : units)
        if (unit == from)
            unit = to;
    return units;
}

bool isDriveLetter(char16_t unit) { return (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z'); }

// The path after "X:\" of a Windows absolute path (with or without the
// \??\ prefix); none for any other form.
std::optional<std::u16string_view> pathOnDrive(std::u16string_view path)
{
    if (path.substr(0, 4) == u"\\??\\")
        path.remove_prefix(4);
    if (path.size() < 2 || !isDriveLetter(path[0]) || path[1] != u':')
        return std::nullopt;
    path.remove_prefix(2);
    if (!path.empty() && path[0] != u'\\')
        return std::nullopt;
    return path;
}

// The components of a path on the drive, "." and ".." resolved, never above its root.
std::vector<std::u16string_view> components(std::u16string_view path)
{
    std::vector<std::u16string_view> result;
    while (!path.empty()) {
        std::size_t end = path.find(u'\\');
        std::u16string_view part = path.substr(0, end);
        path = end == std::u16string_view::npos ? std::u16string_view() : path.substr(end + 1);
        if (part.empty() || part == u".")
            continue;
        if (part == u"..") {
            if (!result.empty())
                result.pop_back();
            continue;
        }
        result.push_back(part);
    }
    return result;
}
} // namespace

ReparsePoint symbolicLinkPoint(std::string_view target)
{
    if (target.empty())
        throw device::NTFSError::invalidName("leeres Linkziel");
    std::u16string units = device::utf16FromUTF8(target);
    if (units.size() > maxLinkTargetUnits)
        throw device::NTFSError::nameTooLong(std::string(target));
    ReparsePoint point;
    point.tag = ReparsePoint::symbolicLinkTag;
    if (target.front() == '/') {
        point.substituteName = point.printName = units;
    } else {
        point.flags = ReparsePoint::relativeFlag;
        point.substituteName = point.printName = replaced(units, u'/', u'\\');
    }
    return point;
}

namespace {
// A path from the drive's root, shown from a link depth directories below it.
std::string fromVolumeRoot(std::u16string_view onDrive, std::size_t depth)
{
    std::u16string shown;
    for (std::size_t i = 0; i < depth; ++i)
        shown += i == 0 ? u".." : u"/..";
    for (std::u16string_view part : components(onDrive)) {
        if (!shown.empty())
            shown += u'/';
        shown += part;
    }
    return shown.empty() ? "." : device::utf8FromUTF16(shown);
}
} // namespace

std::string hostLinkTarget(const ReparsePoint& point, std::size_t depth)
{
    const std::u16string& path = point.substituteName.empty() ? point.printName : point.substituteName;
    if (path.empty())
        return "."; // a link to nothing shown as its own directory, not as no target
    if (point.isRelative()) {
        // \Users\x counts from the root of the link's own drive.
        if (!path.empty() && (path.front() == u'\\' || path.front() == u'/'))
            return fromVolumeRoot(replaced(path, u'/', u'\\'), depth);
        return device::utf8FromUTF16(replaced(path, u'\\', u'/'));
    }
    if (point.tag == ReparsePoint::symbolicLinkTag && !path.empty() && path.front() == u'/')
        return device::utf8FromUTF16(path);
    if (std::optional<std::u16string_view> onDrive = pathOnDrive(path))
        return fromVolumeRoot(*onDrive, depth);
    // A network share, a volume by its GUID: one name, with no slash to lead anywhere.
    std::u16string shown = replaced(point.printName.empty() ? path : point.printName, u'/', u'\\');
    return shown.empty() ? "." : device::utf8FromUTF16(shown);
}

} // namespace brelvaro::ntfs
