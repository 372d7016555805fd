/*
 * Puts an image file on a loop device and takes it down again. A constructor prepares or adopts
 * the image and calls attach, which fills in the device name and the kernel's sequence number; an
 * empty name means not attached and is what detach leaves behind. detach compares both the backing
 * file and the sequence number before it touches the device, then frees mounts and swap ahead of
 * the partition nodes and the loop itself. The work is done by shell commands, so paths are quoted
 * before they go into a command line.
 */
#include "tests/diskutil/LoopDisk.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "tests/fixtures/RunCommand.h"

namespace {
// Command output ends in a newline, which would otherwise become part of the device name.
std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The kernel writes blanks and other special bytes in the table as \ooo.
std::string unescaped(const std::string& field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Needs three octal digits after the backslash; npos also passes the comparison, being the
        // largest value. In "/a\040b" the backslash is at 2 and the first other character at 6, so
        // 040 becomes a blank and the loop goes on at 6. Anything else is copied as it is.
        if (field[i] == '\\' && i + 3 < field.size() && field.find_first_not_of("01234567", i + 1) >= i + 4) {
            out.push_back(char(std::stoi(field.substr(i + 1, 3), nullptr, 8)));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

// True for the disk itself and its partitions. The p after the name is required, or loop1 would
// also claim loop10: the rest "0" is refused, "p2" is accepted.
bool fromDisk(const std::string& source, const std::string& disk)
{
    const std::string prefix = "/dev/" + disk;
    if (source.rfind(prefix, 0) != 0)
        return false;
    const std::string rest = source.substr(prefix.size());
    return rest.empty() || (rest[0] == 'p' && rest.size() > 1);
}
} // namespace

bool canUseLoopDevices()
{
    return ::geteuid() == 0 && runCommand("command -v sfdisk && command -v partx && command -v losetup").exitStatus == 0;
}

LoopDisk::LoopDisk(const std::filesystem::path& directory, std::uint64_t sizeBytes, const std::string& sfdiskScript,
                   bool readOnly)
    : m_image(directory / "disk.img"), m_sizeBytes(sizeBytes)
{
    // resize_file needs a file that exists. Growing it writes no data, and the new range reads as
    // zeros.
    std::ofstream(m_image).close();
    std::filesystem::resize_file(m_image, sizeBytes);
    if (!sfdiskScript.empty()) {
        const std::filesystem::path script = directory / "layout.sfdisk";
        std::ofstream(script) << sfdiskScript;
        // When sfdisk fails the constructor returns before attach, so attached() is false and the
        // caller can tell.
        if (runCommand("sfdisk -q " + shellQuoted(m_image.string()) + " < " + shellQuoted(script.string()) +
                       " >/dev/null 2>&1")
                .exitStatus != 0)
            return;
    }
    attach(readOnly, !sfdiskScript.empty());
}

// file_size throws when the image does not exist, so no object comes into being then.
LoopDisk::LoopDisk(const std::filesystem::path& existingImage, bool readOnly)
    : m_image(existingImage), m_sizeBytes(std::filesystem::file_size(existingImage))
{
    attach(readOnly, true);
}

void LoopDisk::attach(bool readOnly, bool addPartitions)
{
    const std::string device =
        trimmed(runCommand(std::string("losetup -f --show ") + (readOnly ? "-r " : "") +
                           shellQuoted(m_image.string()) + " 2>/dev/null")
                    .output);
    // On failure losetup prints no device path; the name stays empty and detach has nothing to do.
    if (device.rfind("/dev/", 0) != 0)
        return;
    m_name = device.substr(5);
    std::ifstream sequence("/sys/block/" + m_name + "/diskseq");
    std::getline(sequence, m_diskseq);
    if (addPartitions)
        runCommand("partx -a " + shellQuoted(device) + " >/dev/null 2>&1");
}

LoopDisk::~LoopDisk() { detach(); }

void LoopDisk::detach()
{
    // Makes a second call harmless, such as the destructor after an explicit detach.
    if (m_name.empty())
        return;
    // Only while the device is still this attachment: an eject may have
    // detached it, and another test may have attached the number since.
    std::ifstream backing("/sys/block/" + m_name + "/loop/backing_file");
    std::string file;
    std::getline(backing, file);
    std::ifstream sequence("/sys/block/" + m_name + "/diskseq");
    std::string diskseq;
    std::getline(sequence, diskseq);
    if (file == m_image.string() && diskseq == m_diskseq) {
        // Mounts and swap go first, because the kernel refuses to delete a partition that is in
        // use.
        unmountAll();
        std::ifstream swaps("/proc/swaps");
        for (std::string line; std::getline(swaps, line);) {
            // The device is the first column. The header line of the table does not begin with
            // /dev/ and so never matches.
            const std::string device = line.substr(0, line.find_first_of(" \t"));
            if (fromDisk(device, m_name))
                runCommand("swapoff " + shellQuoted(device) + " >/dev/null 2>&1");
        }
        runCommand("partx -d " + shellQuoted(path()) + " >/dev/null 2>&1");
        runCommand("losetup -d " + shellQuoted(path()) + " >/dev/null 2>&1");
    }
    m_name.clear();
}

std::string LoopDisk::partition(unsigned number) const { return m_name + "p" + std::to_string(number); }

// Replaces only the first {}; a command without one runs unchanged. The output is discarded, so
// only the exit status tells of a failure.
bool LoopDisk::format(const std::string& device, const std::string& command) const
{
    std::string line = command;
    const std::size_t at = line.find("{}");
    if (at != std::string::npos)
        line.replace(at, 2, shellQuoted(device));
    return runCommand(line + " >/dev/null 2>&1").exitStatus == 0;
}

std::string LoopDisk::imageDigest() const
{
    // Data written through the loop device may still be in the page cache; it must reach the image
    // before it is hashed.
    runCommand("sync");
    std::string out = runCommand("sha256sum " + shellQuoted(m_image.string())).output;
    return out.substr(0, out.find(' '));
}

std::string LoopDisk::imageDigestWithout(std::uint64_t offset, std::uint64_t bytes) const
{
    runCommand("sync");
    const std::string image = shellQuoted(m_image.string());
    // tail counts bytes from one, hence the + 1. With offset 1000 and 24 bytes, head passes bytes
    // 0 to 999 and tail starts at +1025, which is byte 1024.
    std::string out = runCommand("{ head -c " + std::to_string(offset) + " " + image + " && tail -c +" +
                                 std::to_string(offset + bytes + 1) + " " + image + "; } | sha256sum")
                          .output;
    return out.substr(0, out.find(' '));
}

void LoopDisk::unmountAll() const
{
    // Each round reads the mount table afresh, and the function returns once a round finds nothing
    // from this disk. Three rounds bound the wait if a mount stays.
    for (int round = 0; round < 3; ++round) {
        std::ifstream mounts("/proc/self/mounts");
        bool any = false;
        for (std::string line; std::getline(mounts, line);) {
            std::istringstream fields(line);
            std::string source, target, type;
            fields >> source >> target >> type;
            if (!fromDisk(source, m_name))
                continue;
            any = true;
            runCommand("umount -l " + shellQuoted(unescaped(target)) + " >/dev/null 2>&1");
        }
        if (!any)
            return;
        // A FUSE daemon lets go of the device a moment after the unmount.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}
