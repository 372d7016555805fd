#pragma once
// The command line of fsck.brelvaro as fsck(8) passes it on: the usual flags
// of file-system checkers are taken and have no effect (the checker never
// changes anything), "-n" only opens the device read-only.
#include <optional>
#include <string>
#include <vector>

namespace brelvaro::maintenance {

struct FsckArguments {
    std::string device;
    bool readOnly = false;      // -n
    bool repairAsked = false;   // -a, -p or -y
    bool help = false;
};

// None for a command line that is not understood.
std::optional<FsckArguments> parseFsckArguments(const std::vector<std::string>& arguments);

} // namespace brelvaro::maintenance
