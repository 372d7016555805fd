/*
 * Mounts one volume by running a driver program and judging it by its exit status. mount() first
 * decides whether the Brelvaro driver gets a try, then makes the mount point, and passes the same
 * directory on to the system's tools if that driver fails or was not chosen. The system branch
 * picks the command by file system, preferring the kernel over FUSE programs. If nothing works,
 * the mount point is released again before the error is thrown.
 */
#include "tools/brelvaro-diskutil/Mounter.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/utsname.h>

#include "tools/brelvaro-diskutil/ContentProbe.h"
#include "tools/brelvaro-diskutil/DriverContainer.h"
#include "tools/brelvaro-diskutil/Identifier.h"
#include "tools/brelvaro-diskutil/Process.h"
#include "tools/brelvaro-diskutil/ToolError.h"

namespace brelvaro::diskutil {
namespace {
bool succeeded(const std::vector<std::string>& arguments) { return runProgram(arguments).status == 0; }
} // namespace

bool kernelHasFileSystem(const std::string& type)
{
    std::ifstream filesystems("/proc/filesystems");
    for (std::string line; std::getline(filesystems, line);) {
        // Lines have the form "nodev", tab, "proc" or just a tab and "ext4", so the name is what
        // follows the last blank or tab.
        const std::size_t tab = line.find_last_of("\t ");
        if (line.substr(tab == std::string::npos ? 0 : tab + 1) == type)
            return true;
    }
    // Not loaded yet: mount(2) loads an installed module by itself.
    struct utsname system {};
    if (::uname(&system) != 0)
        return false;
    std::ifstream modules(std::string("/lib/modules/") + system.release + "/modules.dep");
    const std::string wanted = "/" + type + ".ko";
    for (std::string line; std::getline(modules, line);) {
        // A line reads like "kernel/fs/fat/vfat.ko: kernel/fs/fat/fat.ko"; the part before the
        // colon is the module itself, the rest are its dependencies.
        const std::string module = line.substr(0, line.find(':'));
        const std::size_t at = module.rfind(wanted);
        // The match must lie in the last path component. The leading slash in wanted keeps "fat"
        // from matching vfat.ko, and leaving the end open admits compressed modules such as
        // exfat.ko.xz.
        if (at != std::string::npos && module.find('/', at + 1) == std::string::npos)
            return true;
    }
    return false;
}

Mounter::Mounter(DesktopUser user) : m_user(std::move(user)) {}

std::string Mounter::driverProgram()
{
    // An empty variable falls through to the lookup of the installed program.
    if (const char* setting = std::getenv("BRELVARO_MOUNT_HELPER"); setting && *setting)
        return setting;
    return findProgram({ "/usr/sbin/mount.brelvaro", "/sbin/mount.brelvaro" });
}

std::string Mounter::ownerOptions() const
{
    return "uid=" + std::to_string(m_user.uid) + ",gid=" + std::to_string(m_user.gid);
}

std::filesystem::path Mounter::mount(const VolumeToMount& volume) const
{
    const std::string device = devicePath(volume.name);
    // A waiting format request sends the device to the driver whatever it contains; without one,
    // only NTFS with the marker present goes there.
    const bool toDriver = formatRequestWaits(device) || (volume.fileSystem == "ntfs" && driverMarkerPresent());
    const std::filesystem::path target = m_mountPoints.make(m_user, volume.label, volume.name);
    if (toDriver && mountWithDriver(volume, target))
        return target;
    // The driver may have formatted the device before it declined.
    VolumeToMount now = volume;
    // The caller's file system may be out of date by now: a volume passed in as ntfs could hold
    // exfat, and mountWithSystem() would then choose the wrong command. The label is not probed
    // again, as the directory already bears the old one.
    if (toDriver)
        now.fileSystem = ContentProbe::probeFileSystem(volume.name).fileSystem;
    if (mountWithSystem(now, target))
        return target;
    // Without this, each failed attempt would leave an empty directory and push the next one to a
    // numbered name.
    m_mountPoints.release(target);
    throw ToolError::failed("„" + volume.name + "“ konnte nicht eingebunden werden.");
}

bool Mounter::mountWithDriver(const VolumeToMount& volume, const std::filesystem::path& target) const
{
    const std::string program = driverProgram();
    if (program.empty()) {
        std::fprintf(stderr, "Der Brelvaro-Treiber (mount.brelvaro) ist nicht installiert.\n");
        return false;
    }
    return succeeded({ program, "--auto", devicePath(volume.name), target.string(), "-o", ownerOptions() });
}

bool Mounter::mountWithSystem(const VolumeToMount& volume, const std::filesystem::path& target) const
{
    const std::string device = devicePath(volume.name);
    const std::string path = target.string();
    if (volume.fileSystem == "ntfs") {
        // The choice depends on what the kernel offers, not on the outcome: if the ntfs3 mount
        // fails, ntfs-3g is not tried. The exfat and vfat branches work the same way.
        if (kernelHasFileSystem("ntfs3"))
            return succeeded({ "mount", "-t", "ntfs3", "-o", "ro," + ownerOptions(), device, path });
        const std::string ntfs3g = findProgram({ "ntfs-3g" });
        if (ntfs3g.empty()) {
            std::fprintf(stderr, "Für NTFS fehlt ein Treiber des Systems (ntfs3 oder ntfs-3g).\n");
            return false;
        }
        return succeeded({ ntfs3g, "-o", "ro," + ownerOptions(), device, path });
    }
    if (volume.fileSystem == "exfat") {
        if (kernelHasFileSystem("exfat"))
            return succeeded({ "mount", "-t", "exfat", "-o", ownerOptions(), device, path });
        const std::string fuse = findProgram({ "mount.exfat-fuse", "exfat-fuse" });
        if (fuse.empty()) {
            std::fprintf(stderr, "Für exFAT fehlt ein Treiber des Systems (exfat oder exfat-fuse).\n");
            return false;
        }
        return succeeded({ fuse, "-o", ownerOptions(), device, path });
    }
    if (volume.fileSystem == "vfat") {
        // FAT stores no owners, so uid and gid decide whom the files belong to; utf8 makes the
        // kernel present long names as UTF-8.
        if (kernelHasFileSystem("vfat"))
            return succeeded({ "mount", "-t", "vfat", "-o", ownerOptions() + ",utf8,shortname=mixed", device, path });
        const std::string fuse = findProgram({ "fusefat" });
        if (fuse.empty()) {
            std::fprintf(stderr, "FAT-Laufwerke kann dieses System nicht einbinden: Es fehlen der Kerneltreiber vfat "
                                 "und ein FAT-Treiber für FUSE (fusefat).\n");
            return false;
        }
        // FUSE normally admits only the user who mounted. mountCommand() requires administrator
        // rights, so the desktop user needs allow_other to get in.
        return succeeded({ fuse, "-o", "rw+," + ownerOptions() + ",allow_other", device, path });
    }
    // For any other file system, or an unknown one, mount detects the type itself. The owner
    // options are left out because file systems with owners of their own, such as ext4, reject
    // them.
    return succeeded({ "mount", device, path });
}

} // namespace brelvaro::diskutil
