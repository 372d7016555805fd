#pragma once
// The command line of kelmscan: kelmscan check|repair DEVICE [options].
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace brelvaro::kelmscan {

struct KelmscanOptions {
    enum class Command { check, repair };
    bool help = false;
    Command command = Command::check;
    std::string device;
    bool strictSizes = false;
    bool json = false;
    std::optional<int> partition;
};

// A command line that does not fit; the text says why, in German.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

KelmscanOptions parseOptions(const std::vector<std::string>& arguments);
extern const char* const kelmscanUsage;

} // namespace brelvaro::kelmscan
