#pragma once
// The parsed command line of brelvaro-ntfs: one subcommand, its operands
// (the image first) and the options it allows. Options may stand anywhere
// after the program name; "--" ends them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brelvaro::ntfscli {

struct Arguments {
    std::string command;
    std::vector<std::string> operands; // IMAGE first
    bool longFormat = false;           // -l
    bool all = false;                  // -a
    bool json = false;                 // --json
    bool recursive = false;            // -r
    bool symbolic = false;             // -s
    std::optional<std::string> streamName;
    std::optional<std::string> from;     // --from HOSTFILE: instead of standard input
    // settime: seconds since 1970-01-01 UTC.
    std::optional<double> created, modified, accessed;
    std::uint64_t size = 0;              // truncate: SIZE, in bytes
    std::optional<int> partition;
    bool help = false;                 // -h / --help: nothing else is checked

    const std::string& image() const { return operands.at(0); }
};

// words: the command line without the program name. Throws UsageError.
Arguments parseArguments(const std::vector<std::string>& words);
// One line of batch: a command line without IMAGE and without --partition.
// operands[0] is left empty for the caller to fill in. Throws UsageError.
Arguments parseBatchLine(const std::vector<std::string>& words);

// The commands that prepare the volume for writing.
bool isWriteCommand(const std::string& command);
// The same for a whole command line: label writes only with NEWLABEL.
bool writesVolume(const Arguments& arguments);

// The earliest and latest instants an NTFS time holds, in seconds since 1970.
constexpr double earliestNTFSSeconds = -11644473600.0;     // 1601-01-01
constexpr double latestNTFSSeconds = 1833029933770.0;      // 2^64 * 100 ns after 1601, rounded down

// The German usage texts, ending in a newline: the command lines alone (after
// a usage error) and the whole help.
std::string usageSynopsis();
std::string usageText();

} // namespace brelvaro::ntfscli
