/*
 * Composes a disk's display name and a text key from name, size and GUID bytes. lockKey() takes
 * the name as given, so a different blank, fallback name or hex case upstream yields a different
 * key.
 */
#include "tools/brelvaro-diskutil/LockKey.h"

namespace brelvaro::diskutil {
namespace {
std::string trimmedBlanks(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

std::string withoutMedia(std::string text)
{
    const std::string media = " Media";
    // The search resumes at the place of the erasure, not behind it, so repeated words go too: "X
    // Media Media" becomes "X".
    for (std::size_t at = text.find(media); at != std::string::npos; at = text.find(media, at))
        text.erase(at, media.size());
    return text;
}
} // namespace

std::string diskName(const DiskNaming& naming)
{
    std::string name;
    for (const std::string& part : { trimmedBlanks(naming.vendor), trimmedBlanks(naming.model) }) {
        if (part.empty())
            continue;
        if (!name.empty())
            name += ' ';
        name += part;
    }
    if (name.empty())
        name = withoutMedia(naming.mediaName);
    if (name.empty())
        name = naming.isImage ? "Disk-Image" : "Laufwerk";
    return name;
}

std::string lockKey(std::string_view name, std::int64_t sizeBytes, std::string_view guidBytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string key(name);
    key += '|';
    key += std::to_string(sizeBytes);
    key += '|';
    // Bytes are taken as unsigned so that values from 0x80 up cannot give a negative index; 0xA5
    // becomes "a5". Without GUID bytes the key ends in the second "|".
    for (unsigned char byte : guidBytes) {
        key += digits[byte >> 4];
        key += digits[byte & 15];
    }
    return key;
}

} // namespace brelvaro::diskutil
