#pragma once
// The command line of brelvaro-mkfs, parsed but not yet checked against the
// device it names.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace brelvaro::mkfscli {

// A command line the tool cannot run; main() prints it with the usage text
// and exits 16.
class MkfsUsageError : public std::runtime_error {
public:
    explicit MkfsUsageError(const std::string& text) : std::runtime_error(text) {}
};

struct MkfsOptions {
    std::string fileSystem;                     // as given with -t
    std::string label;
    std::optional<std::uint32_t> hiddenSectors;
    std::optional<std::int64_t> sectorSize;
    std::optional<std::uint64_t> sizeBytes;
    std::optional<std::uint64_t> clusterBytes;  // -c, NTFS only     // create or extend an image file first
    bool force = false;                         // no question before formatting
    bool dryRun = false;                        // -n: print what would be made, write nothing
    bool help = false;
    std::string devicePath;
};

// arguments without the program name. Throws MkfsUsageError.
MkfsOptions parseMkfsOptions(const std::vector<std::string>& arguments);
std::string mkfsUsage();

} // namespace brelvaro::mkfscli
