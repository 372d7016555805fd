#pragma once
// The command line of mount.brelvaro, as mount(8) calls a helper:
//   mount.brelvaro DEVICE MOUNTPOINT [-sfnv] [-o options] [-t type] [--auto]
// Options are split into the ones the host acts on itself, the ones
// libfuse and the kernel take, and the fstab-only ones mount(8) leaves in
// the list, which are dropped.
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <vector>

namespace brelvaro::fusehost {

struct MountOptions {
    std::string device;
    std::string mountPoint;
    bool foreground = false;        // -f: serve in this process, log to stderr
    bool verbose = false;           // -v: log to stderr as well
    bool sloppy = false;            // -s: ignore options we do not know
    bool automatic = false;         // --auto: the file system decides whether to take the device
    bool readOnly = false;          // ro
    bool removeHibernationFile = false;  // remove_hiberfile: a hibernated Windows loses its session
    bool askedForHelp = false;      // --help, -h: print the usage, mount nothing
    bool askedForVersion = false;   // --version, -V
    // uid=, gid=: the owner and group of every item; none: the mounting user's.
    std::optional<uid_t> owner;
    std::optional<gid_t> group;
    // umask= for both, fmask= and dmask= for files and directories alone:
    // the permission bits (octal) that items do not grant.
    mode_t fileMode = 0644;
    mode_t directoryMode = 0755;
    std::vector<std::string> kernelOptions;   // for libfuse's -o, in the order given
};

class MountUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// arguments: argv without the program name. Throws MountUsageError with a
// German message for a malformed line or an unknown option (unless -s).
// With --help or --version nothing else is looked at.
MountOptions parseMountArguments(std::span<const std::string> arguments);
// What --help prints: the command line and the options, in German.
std::string mountUsageText();

// The -o list for libfuse: the kernel options plus the names the mount
// table shows (fsname = the device, subtype brelvaro) and the permission
// model; readOnly adds "ro" (also when the volume itself turned out read-only).
// kernelChecks leaves the mode checks to the kernel (default_permissions).
std::string fuseOptionList(const MountOptions& options, bool readOnly, bool runByRoot, bool kernelChecks);
// Whether the kernel must check permissions: when the modes keep someone
// from reading or searching, or when asked for by name.
bool kernelChecksPermissions(const MountOptions& options);

} // namespace brelvaro::fusehost
