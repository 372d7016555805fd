/*
 * Turns the argument list into an MkfsOptions and holds the German usage text. One loop walks the
 * words, with ArgumentReader fetching option values and parseNumber() converting the numeric ones;
 * words that are not options are collected as operands. Rules that concern several options at once
 * are checked after the loop, because options and the device may come in any order. Whatever
 * breaks a rule is thrown as MkfsUsageError, and the device itself is not touched here.
 */
#include "tools/brelvaro-mkfs/MkfsOptions.h"

#include <charconv>
#include <limits>

namespace brelvaro::mkfscli {

namespace {
// Reads a decimal number and, if allowSuffix is set, scales it by its unit. "4M" gives the value 4
// and the suffix "M" at index 1 of units, so it is multiplied by 1024 twice, which makes 4194304.
std::uint64_t parseNumber(const std::string& option, const std::string& text, bool allowSuffix)
{
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    auto [rest, error] = std::from_chars(text.data(), end, value);
    // A number that does not fit 64 bits ends here too, since from_chars reports it as an error.
    if (error != std::errc() || text.empty() || text[0] == '+' || text[0] == '-')
        throw MkfsUsageError("Ungültige Zahl für " + option + ": „" + text + "“");
    std::string suffix(rest, end);
    if (suffix.empty())
        return value;
    // K, M, G, T or KiB … TiB: powers of 1024.
    const std::string units = "KMGT";
    // npos stands for "no known unit" and is refused below, so a suffix such as "KB" or "k" does
    // not pass.
    std::size_t power = std::string::npos;
    if (suffix.size() == 1 || suffix.substr(1) == "iB")
        power = units.find(suffix[0]);
    if (!allowSuffix || power == std::string::npos)
        throw MkfsUsageError("Ungültige Zahl für " + option + ": „" + text + "“");
    for (std::size_t i = 0; i <= power; ++i) {
        // Checked before each multiplication, because an unsigned overflow would wrap silently to
        // a small size.
        if (value > std::numeric_limits<std::uint64_t>::max() / 1024)
            throw MkfsUsageError("Zahl zu groß für " + option + ": „" + text + "“");
        value *= 1024;
    }
    return value;
}

// "--name value" or "--name=value"; "-x value" or "-xvalue" for one-letter options.
struct ArgumentReader {
    const std::vector<std::string>& arguments;
    // Index of the next unread word, shared by the loop in parseMkfsOptions() and takes().
    std::size_t next = 0;

    // Returns false when argument is not this option. Otherwise it fills value and, in the form
    // with two words, moves next past the value, so that the loop does not take it for an operand.
    bool takes(const std::string& argument, const std::string& name, std::string& value)
    {
        if (argument == name) {
            if (next >= arguments.size())
                throw MkfsUsageError("Wert fehlt nach " + name);
            value = arguments[next++];
            return true;
        }
        // With "-t" the value follows directly ("-tntfs"), with "--size" only after the equals
        // sign. An empty joined value such as "--size=" does not match and ends as an unknown
        // option.
        const std::string joined = name.size() == 2 ? name : name + "=";
        if (argument.size() > joined.size() && argument.compare(0, joined.size(), joined) == 0) {
            value = argument.substr(joined.size());
            return true;
        }
        return false;
    }
};
} // namespace

MkfsOptions parseMkfsOptions(const std::vector<std::string>& arguments)
{
    MkfsOptions options;
    ArgumentReader reader {arguments};
    bool optionsEnded = false;
    std::vector<std::string> operands;
    while (reader.next < arguments.size()) {
        const std::string argument = arguments[reader.next++];
        std::string value;
        // A lone "-" and an empty word count as operands; after "--" so does every word, which
        // allows a file name that starts with a dash.
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            operands.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "-h" || argument == "--help") {
            options.help = true;
        } else if (argument == "-n") {
            options.dryRun = true;
        } else if (argument == "-F") {
            options.force = true;
        } else if (reader.takes(argument, "-t", value)) {
            options.fileSystem = value;
        } else if (reader.takes(argument, "-c", value)) {
            options.clusterBytes = parseNumber("-c", value, true);
        } else if (reader.takes(argument, "-L", value)) {
            options.label = value;
        } else if (reader.takes(argument, "--hidden-sectors", value)) {
            std::uint64_t sectors = parseNumber("--hidden-sectors", value, false);
            // parseNumber() works with 64 bits, so the narrower field needs its own limit before
            // the cast.
            if (sectors > std::numeric_limits<std::uint32_t>::max())
                throw MkfsUsageError("Zahl zu groß für --hidden-sectors: „" + value + "“");
            options.hiddenSectors = std::uint32_t(sectors);
        } else if (reader.takes(argument, "--sector-size", value)) {
            std::uint64_t size = parseNumber("--sector-size", value, false);
            // Only a coarse range; whether a format accepts the size is decided later.
            if (size == 0 || size > 65536)
                throw MkfsUsageError("Ungültige Sektorgröße: „" + value + "“");
            options.sectorSize = std::int64_t(size);
        } else if (reader.takes(argument, "--size", value)) {
            options.sizeBytes = parseNumber("--size", value, true);
        } else {
            throw MkfsUsageError("Unbekannte Option: „" + argument + "“");
        }
    }
    // Help needs neither -t nor a device, so it leaves before those checks. A faulty option
    // anywhere on the line has already thrown by then.
    if (options.help)
        return options;
    if (options.fileSystem.empty())
        throw MkfsUsageError("Dateisystem fehlt (-t fat32, -t exfat oder -t ntfs)");
    if (operands.empty())
        throw MkfsUsageError("Gerät oder Abbilddatei fehlt");
    if (operands.size() > 1)
        throw MkfsUsageError("Nur ein Gerät auf einmal: „" + operands[1] + "“ ist zu viel");
    // Tests whether -c was given at all, so even "-c 0" is refused for the other file systems.
    if (options.clusterBytes && options.fileSystem != "ntfs")
        throw MkfsUsageError("-c gilt nur für NTFS");
    options.devicePath = operands[0];
    return options;
}

std::string mkfsUsage()
{
    return "Aufruf: brelvaro-mkfs -t fat32|exfat|ntfs [-L BEZEICHNUNG] [--hidden-sectors N]\n"
           "                      [--sector-size S] [--size BYTES] [-c CLUSTERGRÖSSE] [-n] [-F] GERÄT\n"
           "\n"
           "Legt ein neues, leeres Dateisystem auf einem Blockgerät oder einer Abbilddatei an.\n"
           "  -t TYP               fat32, exfat oder ntfs\n"
           "  -L BEZEICHNUNG       Name des Laufwerks\n"
           "  --hidden-sectors N   Sektoren vor dem Dateisystem auf seiner Platte (Standard 0);\n"
           "                       bei exFAT als Partitionsbeginn gespeichert\n"
           "  --sector-size S      Sektorgröße in Bytes (Standard: die des Geräts, 512 bei Dateien)\n"
           "  --size BYTES         Abbilddatei erst anlegen oder auf diese Größe bringen (K, M, G, T erlaubt)\n"
           "  -c CLUSTERGRÖSSE     nur NTFS: 512 Bytes bis 2 MiB, eine Zweierpotenz (K, M erlaubt)\n"
           "  -n                   nur zeigen, was angelegt würde; nichts schreiben\n"
           "  -F                   ohne Rückfrage formatieren\n";
}

} // namespace brelvaro::mkfscli
