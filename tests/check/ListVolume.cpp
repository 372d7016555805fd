/*
 * Formats a 32 MiB NTFS image, fills it through a mount with many named streams, a fragmented file
 * and compressed files, and hands out its path. The helpers that write go through the mounted
 * path, so they work only between the mount and its unmount. The builder runs behind a cache keyed
 * by a name and a version, and a caller that wants to change the image asks for a copy.
 */
#include "ListVolume.h"

#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <sys/xattr.h>
#include <unistd.h>

#include "FixtureCache.h"

namespace {
// The result is cut at 63 characters, and the format must take exactly one int.
std::string numbered(const char* format, int number)
{
    char text[64];
    std::snprintf(text, sizeof text, format, number);
    return text;
}

// ntfs-3g shows a user. attribute as a named stream only under the streams_interface=xattr mount
// option.
void setStream(const std::filesystem::path& path, const std::string& name, const std::string& value)
{
    if (::setxattr(path.c_str(), ("user." + name).c_str(), value.data(), value.size(), 0) != 0)
        throw std::runtime_error("cannot set stream " + name + " on " + path.string());
}

void append(const std::filesystem::path& path, const std::string& bytes)
{
    // Opened and closed each time, so that ntfs-3g allocates each piece on its own.
    int descriptor = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    // A short write counts as a failure, and the check below still closes a descriptor whose write
    // failed.
    bool written = descriptor >= 0 && ::write(descriptor, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    if (descriptor < 0 || ::close(descriptor) != 0 || !written)
        throw std::runtime_error("cannot append to " + path.string());
}

std::string text(std::size_t bytes)
{
    std::string content;
    for (int line = 0; content.size() < bytes; ++line)
        content += numbered("line %06d of a text that compresses well\n", line);
    content.resize(bytes);
    return content;
}

// Xorshift: the same seed gives the same bytes on each run. The seed must not be 0, since 0 would
// stay 0.
std::string noise(std::size_t bytes, std::uint32_t state)
{
    std::string content(bytes, '\0');
    for (char& byte : content) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = char(state);
    }
    return content;
}

void buildListVolume(const std::filesystem::path& directory)
{
    const std::filesystem::path image = directory / "lists.img";
    makeNTFSImage(image, 32 * 1024 * 1024, listVolumeClusterSize);
    ScopedMount mount(image, "streams_interface=xattr,compression");

    std::filesystem::create_directory(mount / "streams");
    writeFile(mount / "streams/host", "");
    for (int i = 1; i <= listVolumeStreams; ++i)
        setStream(mount / "streams/host", numbered("s%03d", i), numbered("stream %03d of the host", i));
    std::filesystem::create_directory(mount / "streams/folder");
    for (int i = 1; i <= 200; ++i)
        writeFile(mount / "streams/folder" / numbered("file-%03d", i), "");
    for (int i = 1; i <= 150; ++i)
        setStream(mount / "streams/folder", numbered("note-%03d", i), numbered("note %03d on a folder", i));

    std::filesystem::create_directory(mount / "frag");
    const std::string cluster = noise(listVolumeClusterSize, 7);
    for (int i = 0; i < 1500; ++i) {
        append(mount / "frag/file", cluster);
        append(mount / "frag/other", cluster);
    }
    std::filesystem::remove(mount / "frag/other");

    std::filesystem::create_directory(mount / "compressed");
    // The length is given as 4 because the value begins with zero bytes. The flag goes on before
    // the files below are created, since new files take it from their folder.
    if (::setxattr((mount / "compressed").c_str(), "system.ntfs_attrib_be", "\x00\x00\x08\x10", 4, 0) != 0)
        throw std::runtime_error("cannot flag /compressed as compressed");
    // A unit is 65536 bytes, so text gets 327803 bytes, five full units and 123 bytes of a sixth,
    // while random fills exactly two.
    const std::size_t unit = 16 * listVolumeClusterSize;
    writeFile(mount / "compressed/text", text(5 * unit + 123));
    writeFile(mount / "compressed/random", noise(2 * unit, 11));
    writeFile(mount / "compressed/one", "x");

    if (!mount.unmount())
        throw std::runtime_error("ntfs-3g did not unmount the list volume cleanly");
    using std::filesystem::perms;
    std::filesystem::permissions(image, perms::owner_read | perms::group_read | perms::others_read);
}
} // namespace

const std::filesystem::path& listVolume()
{
    // Bump the version whenever the layout above changes.
    static const std::filesystem::path image = cachedBuild("check-list-volume", "1", buildListVolume) / "lists.img";
    return image;
}

std::filesystem::path copyOfListVolume(const std::filesystem::path& into)
{
    return copyOfImage(listVolume(), into);
}
