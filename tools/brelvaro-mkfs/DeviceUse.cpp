/*
 * Finds out whether storage is busy by widening one path to all the nodes that devicesBehind links
 * to it, then looking for these in the mount table, the swap table and the holders directories of
 * sysfs. The first hit ends the search and becomes the message. The table texts and the sysfs root
 * come in through SystemTables, so findUse can run on made-up tables as well as on those of the
 * running system.
 */
#include "DeviceUse.h"

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {
std::string readText(const fs::path& path)
{
    // A file that cannot be opened gives an empty string. devicesBehind relies on this to pass
    // over block devices without a loop/backing_file.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The kernel writes space, tab, newline and backslash in these tables as \ooo.
std::string unescaped(const std::string& field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The bound makes sure three characters follow the backslash. In "a\040b" the digits 040
        // are octal for 32, a space, and the result is "a b"; a backslash without three octal
        // digits is kept as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                out.push_back(char(std::stoi(digits, nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

// Device paths are compared after following links: /dev/disk/by-id/… and
// /dev/mapper/… name the same nodes as /dev/sdX and /dev/dm-N.
std::string resolved(const std::string& path)
{
    // Sources such as proc or tmpfs are no paths; canonical() would look for them in the current
    // directory.
    if (path.empty() || path[0] != '/')
        return path;
    std::error_code error;
    fs::path canonical = fs::canonical(path, error);
    return error ? path : canonical.string();
}

bool isListed(const std::vector<std::string>& devices, const std::string& path)
{
    const std::string candidate = resolved(path);
    for (const std::string& device : devices) {
        // Only the table's path is resolved here. The entries of devices must already be resolved,
        // as those from devicesBehind are, or a link among them would match only its own spelling.
        if (device == candidate || device == path)
            return true;
    }
    return false;
}

std::vector<std::string> partitionsOf(const std::string& name, const fs::path& blockClass)
{
    std::vector<std::string> partitions;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(blockClass / name, error)) {
        // Sysfs puts a file named "partition" into the directory of each partition, which tells
        // sda1 from other subdirectories of sda such as queue. A disk directory that cannot be
        // opened gives an empty list, since the error code keeps the iterator from throwing.
        if (fs::exists(entry.path() / "partition"))
            partitions.push_back(entry.path().filename().string());
    }
    return partitions;
}

std::vector<std::string> holdersOf(const std::string& name, const fs::path& blockClass)
{
    std::vector<std::string> holders;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(blockClass / name / "holders", error))
        holders.push_back(entry.path().filename().string());
    return holders;
}

std::string nodeName(const std::string& device)
{
    return fs::path(device).filename().string();
}
} // namespace

SystemTables readSystemTables()
{
    SystemTables tables;
    tables.mounts = readText("/proc/self/mounts");
    tables.swaps = readText("/proc/swaps");
    return tables;
}

std::vector<std::string> devicesBehind(const fs::path& resolvedPath, bool isBlockDevice, const fs::path& blockClass)
{
    // For an image /a.img behind loop0 with one partition the list grows to /a.img, /dev/loop0,
    // /dev/loop0p1. disks keeps the bare names that sysfs uses, devices the full paths that the
    // tables use.
    std::vector<std::string> devices {resolvedPath.string()};
    std::vector<std::string> disks;
    if (isBlockDevice) {
        disks.push_back(resolvedPath.filename().string());
    } else {
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(blockClass, error)) {
            std::string backing = readText(entry.path() / "loop" / "backing_file");
            // Sysfs ends the path with a newline, which would make the comparison below fail.
            while (!backing.empty() && (backing.back() == '\n' || backing.back() == ' '))
                backing.pop_back();
            if (!backing.empty() && backing == resolvedPath.string()) {
                disks.push_back(entry.path().filename().string());
                devices.push_back("/dev/" + disks.back());
            }
        }
    }
    for (const std::string& disk : disks) {
        for (const std::string& partition : partitionsOf(disk, blockClass))
            devices.push_back("/dev/" + partition);
    }
    return devices;
}

std::optional<std::string> findUse(const std::vector<std::string>& devices, const SystemTables& tables)
{
    std::istringstream mounts(tables.mounts);
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string source, mountPoint;
        if (!(fields >> source >> mountPoint))
            continue;
        source = unescaped(source);
        if (isListed(devices, source))
            return "„" + source + "“ ist unter „" + unescaped(mountPoint) + "“ eingehängt";
    }
    std::istringstream swaps(tables.swaps);
    for (std::string line; std::getline(swaps, line);) {
        std::istringstream fields(line);
        std::string source;
        // The test for a slash skips the heading line of /proc/swaps, whose first word is
        // "Filename".
        if (fields >> source && source[0] == '/' && isListed(devices, unescaped(source)))
            return "„" + unescaped(source) + "“ wird als Auslagerungsspeicher benutzt";
    }
    for (const std::string& device : devices) {
        // An image file has no entry of its own in sysfs; its loop devices are in the list and are
        // looked up instead.
        if (device.rfind("/dev/", 0) != 0)
            continue;
        std::vector<std::string> holders = holdersOf(nodeName(device), tables.blockClass);
        if (!holders.empty())
            return "„" + device + "“ wird von „" + holders.front() + "“ benutzt";
    }
    return std::nullopt;
}

std::optional<std::string> deviceInUse(const std::string& path, const SystemTables& tables)
{
    std::error_code error;
    fs::path target = fs::canonical(path, error);
    if (error)
        return std::nullopt; // a file still to be created is used by nobody
    // target is already canonical, so the name taken from it is the kernel's: a link in
    // /dev/mapper arrives here as dm-N, which is what sysfs lists.
    return findUse(devicesBehind(target, fs::is_block_file(target), tables.blockClass), tables);
}
