/*
 * Turns the words after the program name into KelmscanOptions. One pass sets the flags as they
 * come and gathers all other words, which are then read by position as command and device, so
 * options may stand before, between or after them. What does not fit is thrown as a UsageError
 * with a German text, which main() prints together with kelmscanUsage.
 */
#include "tools/kelmscan/Options.h"

#include <charconv>

namespace brelvaro::kelmscan {

const char* const kelmscanUsage =
    "Aufruf: kelmscan check GERÄT [--strict-sizes] [--json] [--partition N]\n"
    "        kelmscan repair GERÄT [--partition N]\n"
    "  check   prüft das NTFS-Dateisystem auf GERÄT (Abbilddatei oder Blockgerät), ohne etwas zu ändern.\n"
    "  repair  behebt die Fehler, die nur eine sichere Lösung haben; findet die Prüfung auch\n"
    "          andere, bleibt das Laufwerk unverändert.\n"
    "  --strict-sizes  Größenabweichungen in Ordnereinträgen als Fehler werten\n"
    "  --json          das Ergebnis als ein JSON-Objekt ausgeben\n"
    "  --partition N   Partition N der MBR- oder GPT-Partitionstabelle prüfen\n"
    "Rückgabewert: 0 keine Fehler, 1 Fehler behoben, 4 Fehler gefunden (nicht behoben),\n"
    "              8 Prüfung nicht möglich, 16 falscher Aufruf\n";

namespace {
// The whole text must be one number of at least 1: "3" passes, while "3x" stops before the end,
// "0" is too small, and an empty or overflowing text sets error.
int partitionNumber(const std::string& text)
{
    int number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || number < 1)
        throw UsageError("ungültige Partitionsnummer \u201E" + text + "\u201C");
    return number;
}
} // namespace

KelmscanOptions parseOptions(const std::vector<std::string>& arguments)
{
    KelmscanOptions options;
    std::vector<std::string> words;
    // A lone "-" counts as a plain word. For "--partition=3" the number starts at offset 12, just
    // after the equals sign.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Help ends the parsing at once, so later words are not examined; a bad option before it
        // has already thrown.
        if (argument == "-h" || argument == "--help") {
            options.help = true;
            return options;
        }
        if (argument == "--strict-sizes")
            options.strictSizes = true;
        else if (argument == "--json")
            options.json = true;
        else if (argument == "--partition") {
            // Steps onto the number, so that the loop does not read it again as a word.
            if (++i == arguments.size())
                throw UsageError("--partition ohne Nummer");
            options.partition = partitionNumber(arguments[i]);
        } else if (argument.rfind("--partition=", 0) == 0)
            options.partition = partitionNumber(argument.substr(12));
        else if (argument.size() > 1 && argument[0] == '-')
            throw UsageError("unbekannte Option \u201E" + argument + "\u201C");
        else
            words.push_back(argument);
    }
    if (words.empty())
        throw UsageError("kein Befehl angegeben");
    // The command is check by default, so the word "check" only has to be accepted here.
    if (words[0] == "repair")
        options.command = KelmscanOptions::Command::repair;
    else if (words[0] != "check")
        throw UsageError("unbekannter Befehl \u201E" + words[0] + "\u201C");
    if (words.size() < 2)
        throw UsageError("kein Gerät angegeben");
    if (words.size() > 2)
        throw UsageError("zu viele Argumente");
    options.device = words[1];
    return options;
}

} // namespace brelvaro::kelmscan
