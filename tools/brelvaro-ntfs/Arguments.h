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
    std::optional<std::string> streamName;
    std::optional<int> partition;
    bool help = false;                 // -h / --help: nothing else is checked

    const std::string& image() const { return operands.at(0); }
};

// words: the command line without the program name. Throws UsageError.
Arguments parseArguments(const std::vector<std::string>& words);

// The German usage texts, ending in a newline: the command lines alone (after
// a usage error) and the whole help.
std::string usageSynopsis();
std::string usageText();
