#pragma once
// The command line of mount.brelvaro, as mount(8) calls a helper:
//   mount.brelvaro DEVICE MOUNTPOINT [-sfnv] [-o options] [-t type] [--auto]
// Options are split into the ones the host acts on itself, the ones
// libfuse and the kernel take, and the fstab-only ones mount(8) leaves in
// the list, which are dropped.
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

struct MountOptions {
    std::string device;
    std::string mountPoint;
    bool foreground = false;        // -f: serve in this process, log to stderr
    bool verbose = false;           // -v: log to stderr as well
    bool sloppy = false;            // -s: ignore options we do not know
    bool automatic = false;         // --auto: the file system decides whether to take the device
    bool readOnly = false;          // ro
    bool writeback = false;         // writeback: the kernel may gather writes
    std::vector<std::string> kernelOptions;   // for libfuse's -o, in the order given
};

class MountUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// arguments: argv without the program name. Throws MountUsageError with a
// German message for a malformed line or an unknown option (unless -s).
MountOptions parseMountArguments(std::span<const std::string> arguments);

// The -o list for libfuse: the kernel options plus the names the mount
// table shows (fsname = the device, subtype brelvaro) and the permission
// model; readOnly adds "ro" (also when the volume itself turned out read-only).
// kernelChecks leaves the mode checks to the kernel (default_permissions).
std::string fuseOptionList(const MountOptions& options, bool readOnly, bool runByRoot, bool kernelChecks);
// Whether the kernel must check permissions: with the writeback cache (the
// kernel then sends changes on its own behalf) or when asked for by name.
bool kernelChecksPermissions(const MountOptions& options, bool writeback);
