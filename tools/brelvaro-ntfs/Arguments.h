#pragma once
// The parsed command line of brelvaro-ntfs: one subcommand, its operands
// (the image first) and the options it allows. Options may stand anywhere
// after the program name; "--" ends them.
#include <optional>
#include <string>
#include <vector>

struct Arguments {
    std::string command;
    std::vector<std::string> operands; // IMAGE first
    bool longFormat = false;           // -l
    bool all = false;                  // -a
    bool json = false;                 // --json
    bool recursive = false;            // -r
    std::optional<std::string> streamName;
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

// The German usage texts, ending in a newline: the command lines alone (after
// a usage error) and the whole help.
std::string usageSynopsis();
std::string usageText();
