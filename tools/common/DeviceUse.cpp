#include "tools/common/DeviceUse.h"
#include "tools/common/KernelText.h"

#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace brelvaro::toolsupport {

namespace fs = std::filesystem;

namespace {
// Entries of /sys and /proc come and go while they are looked at.
bool isThere(const fs::path& path)
{
    std::error_code error;
    return fs::exists(path, error);
}

// The entries of a directory there, as far as it could be read.
std::vector<fs::path> entriesOf(const fs::path& directory)
{
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator entry(directory, error), end; !error && entry != end; entry.increment(error))
        entries.push_back(entry->path());
    return entries;
}

std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The kernel writes space, tab, newline and backslash in these tables as \ooo.
std::string unescaped(const std::string& field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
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
    if (path.empty() || path[0] != '/')
        return path;
    std::error_code error;
    fs::path canonical = fs::canonical(path, error);
    return error ? path : canonical.string();
}

// The same storage under two names: the same device number for device
// nodes, the same inode for files (a bind mount or a second link).
bool sameFile(const std::string& first, const std::string& second)
{
    if (first == second)
        return true;
    struct stat one {}, other {};
    if (first.empty() || second.empty() || first[0] != '/' || second[0] != '/' || ::stat(first.c_str(), &one) != 0
        || ::stat(second.c_str(), &other) != 0)
        return false;
    if (S_ISBLK(one.st_mode) || S_ISBLK(other.st_mode))
        return S_ISBLK(one.st_mode) && S_ISBLK(other.st_mode) && one.st_rdev == other.st_rdev;
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

bool isListed(const std::vector<std::string>& devices, const std::string& path)
{
    const std::string candidate = resolved(path);
    for (const std::string& device : devices) {
        if (device == candidate || sameFile(device, path))
            return true;
    }
    return false;
}

bool hasOption(const std::string& options, const std::string& wanted)
{
    std::istringstream list(options);
    for (std::string option; std::getline(list, option, ',');) {
        if (option == wanted)
            return true;
    }
    return false;
}

std::vector<std::string> partitionsOf(const std::string& name, const fs::path& blockClass)
{
    std::vector<std::string> partitions;
    for (const fs::path& entry : entriesOf(blockClass / name)) {
        if (isThere(entry / "partition"))
            partitions.push_back(entry.filename().string());
    }
    return partitions;
}

std::vector<std::string> holdersOf(const std::string& name, const fs::path& blockClass)
{
    std::vector<std::string> holders;
    for (const fs::path& entry : entriesOf(blockClass / name / "holders"))
        holders.push_back(entry.filename().string());
    return holders;
}

std::string nodeName(const std::string& device)
{
    return fs::path(device).filename().string();
}

// The file a loop device reads, or "" for any other device. A partition of
// a loop device stands for part of that file.
std::string backingFile(const std::string& name, const fs::path& blockClass)
{
    fs::path node = blockClass / name;
    if (isThere(node / "partition")) {
        std::error_code error;
        node = fs::canonical(node, error).parent_path();
        if (error)
            return "";
    }
    return trimmed(readKernelText(node / "loop" / "backing_file"));
}

bool isRegularFile(const std::string& path)
{
    struct stat node {};
    return ::stat(path.c_str(), &node) == 0 && S_ISREG(node.st_mode);
}

bool isBlockNode(const std::string& path)
{
    struct stat node {};
    return ::stat(path.c_str(), &node) == 0 && S_ISBLK(node.st_mode);
}

// The lock another open file description holds on the file: F_WRLCK,
// F_RDLCK, or F_UNLCK for none. Programs lock what they open (FileDevice).
short lockOn(const std::string& path)
{
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return F_UNLCK;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    short found = ::fcntl(descriptor, F_OFD_GETLK, &probe) == 0 ? probe.l_type : short(F_UNLCK);
    ::close(descriptor);
    return found;
}

// Whether a device node is opened exclusively by someone else: a file
// system mounted from it, or a program that opened it with O_EXCL.
bool claimedExclusively(const std::string& device)
{
    int descriptor = ::open(device.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC | O_NONBLOCK);
    if (descriptor >= 0) {
        ::close(descriptor);
        return false;
    }
    return errno == EBUSY;
}

// "„name“ (Prozess N)" for another process that has path open (with a lock
// on it, when asked), or "einem anderen Programm" when none can be seen.
// Reads the links in /proc, never the files themselves.
constexpr const char* driverProgram = "mount.brelvaro";
constexpr const char* unseenHolder = "einem anderen Programm";

std::string holderOf(const std::string& path, bool withLock)
{
    const std::string target = resolved(path);
    const std::string self = std::to_string(::getpid());
    for (const fs::path& process : entriesOf("/proc")) {
        const std::string pid = process.filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self)
            continue;
        for (const fs::path& open : entriesOf(process / "fd")) {
            std::error_code gone;
            if (fs::read_symlink(open, gone).string() != target || gone)
                continue;
            if (withLock && readKernelText(process / "fdinfo" / open.filename()).find("\nlock:") == std::string::npos)
                continue;
            return "„" + trimmed(readKernelText(process / "comm")) + "“ (Prozess " + pid + ")";
        }
    }
    return unseenHolder;
}

// The first use of one of devices, in the order of the tables; with
// writersOnly, uses that cannot change the storage are passed over.
std::optional<std::string> firstUse(const std::vector<std::string>& devices, const SystemTables& tables,
                                    bool writersOnly)
{
    bool mountedReadOnly = false;
    std::istringstream mounts(tables.mounts);
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string source, mountPoint, type, options;
        if (!(fields >> source >> mountPoint >> type >> options))
            continue;
        source = unescaped(source);
        if (!isListed(devices, source))
            continue;
        if (!writersOnly || hasOption(options, "rw"))
            return "„" + source + "“ ist unter „" + unescaped(mountPoint) + "“ eingehängt";
        mountedReadOnly = true;
    }
    std::istringstream swaps(tables.swaps);
    for (std::string line; std::getline(swaps, line);) {
        std::istringstream fields(line);
        std::string source;
        if (fields >> source && source[0] == '/' && isListed(devices, unescaped(source)))
            return "„" + unescaped(source) + "“ wird als Auslagerungsspeicher benutzt";
    }
    for (const std::string& device : devices) {
        if (device.rfind("/dev/", 0) != 0)
            continue;
        std::vector<std::string> holders = holdersOf(nodeName(device), tables.blockClass);
        if (!holders.empty())
            return "„" + device + "“ wird von „" + holders.front() + "“ benutzt";
    }
    if (!tables.openFiles)
        return std::nullopt;
    for (const std::string& device : devices) {
        if (!isRegularFile(device))
            continue;
        short lock = lockOn(device);
        if (lock == F_WRLCK)
            return "„" + device + "“ ist von " + holderOf(device, true) + " zum Schreiben geöffnet";
        if (lock == F_RDLCK && !writersOnly)
            return "„" + device + "“ ist von " + holderOf(device, true) + " zum Lesen geöffnet";
    }
    // A read-only mount from a device node claims it as well.
    for (const std::string& device : devices) {
        if (!mountedReadOnly && isBlockNode(device) && claimedExclusively(device))
            return "„" + device + "“ ist von " + holderOf(device, false) + " exklusiv geöffnet";
    }
    return std::nullopt;
}

std::optional<std::string> useOfPath(const std::string& path, const SystemTables& tables, bool writersOnly)
{
    std::error_code error;
    fs::path target = fs::canonical(path, error);
    if (error)
        return std::nullopt; // a file still to be created is used by nobody
    return firstUse(devicesBehind(target, fs::is_block_file(target), tables.blockClass), tables, writersOnly);
}
} // namespace

SystemTables readSystemTables()
{
    SystemTables tables;
    tables.mounts = readKernelText("/proc/self/mounts");
    tables.swaps = readKernelText("/proc/swaps");
    return tables;
}

std::vector<std::string> devicesBehind(const fs::path& resolvedPath, bool isBlockDevice, const fs::path& blockClass)
{
    std::vector<std::string> devices {resolvedPath.string()};
    std::vector<std::string> disks;
    if (isBlockDevice) {
        disks.push_back(resolvedPath.filename().string());
        const std::string backing = backingFile(disks.back(), blockClass);
        if (!backing.empty())
            devices.push_back(backing);
    } else {
        for (const fs::path& entry : entriesOf(blockClass)) {
            if (isThere(entry / "partition"))
                continue; // found below, with its disk
            const std::string backing = backingFile(entry.filename().string(), blockClass);
            if (!backing.empty() && sameFile(backing, resolvedPath.string())) {
                disks.push_back(entry.filename().string());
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
    return firstUse(devices, tables, false);
}

std::optional<std::string> findWriter(const std::vector<std::string>& devices, const SystemTables& tables)
{
    return firstUse(devices, tables, true);
}

std::optional<std::string> deviceInUse(const std::string& path, const SystemTables& tables)
{
    return useOfPath(path, tables, false);
}

std::optional<std::string> deviceWriter(const std::string& path, const SystemTables& tables)
{
    return useOfPath(path, tables, true);
}

bool mayEndBySelf(const std::string& reason)
{
    // The mount table is read first, so a hold is named only when no mount
    // of the device is listed. An exiting process keeps its locks for a
    // moment after its open files have left /proc.
    return reason.find(std::string(" von „") + driverProgram + "“ (Prozess ") != std::string::npos ||
           reason.find(std::string(" von ") + unseenHolder + " ") != std::string::npos;
}

std::string checkerWarning(const std::string& writer)
{
    return "Warnung: " + writer + " und kann sich während der Prüfung ändern; das Ergebnis kann falsch sein.";
}

} // namespace brelvaro::toolsupport
