#include "Arguments.h"

#include <algorithm>
#include <charconv>

#include "UsageError.h"

namespace {
enum Option : unsigned {
    optionLong = 1,
    optionAll = 2,
    optionJSON = 4,
    optionStream = 8,
};

struct CommandShape {
    const char* name;
    std::size_t minOperands;
    std::size_t maxOperands;
    unsigned options; // --partition is allowed everywhere
};

constexpr CommandShape commands[] = {
    {"info", 1, 1, optionJSON},
    {"ls", 1, 2, optionLong | optionAll | optionJSON},
    {"cat", 2, 2, optionStream},
    {"stat", 2, 2, optionJSON},
    {"streams", 2, 2, 0},
    {"export", 3, 3, 0},
};

// More partitions than any MBR or GPT we read can hold.
constexpr int maxPartitionNumber = 1024;

std::string quoted(const std::string& text) { return "\u201E" + text + "\u201C"; }

int partitionNumber(const std::string& text)
{
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > maxPartitionNumber)
        throw UsageError("ungültige Partitionsnummer " + quoted(text));
    return value;
}

// Takes the value of an option given as "--name VALUE" or "--name=VALUE".
std::string optionValue(const std::vector<std::string>& words, std::size_t& i, const std::string& name)
{
    const std::string& word = words[i];
    if (word.size() > name.size() && word[name.size()] == '=')
        return word.substr(name.size() + 1);
    if (i + 1 >= words.size())
        throw UsageError("Option " + quoted(name) + " braucht einen Wert");
    return words[++i];
}

bool isOption(const std::string& word, const std::string& name)
{
    return word == name || (word.size() > name.size() && word.compare(0, name.size(), name) == 0 && word[name.size()] == '=');
}
} // namespace

Arguments parseArguments(const std::vector<std::string>& words)
{
    Arguments result;
    std::vector<std::string> positional;
    // Checked against the command once it is known: options may come first.
    std::vector<std::pair<std::string, unsigned>> optionsSeen; // spelling, option bit
    bool optionsEnded = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            positional.push_back(word);
        } else if (word == "--") {
            optionsEnded = true;
        } else if (word == "-h" || word == "--help") {
            result.help = true;
            return result;
        } else if (word == "--json") {
            result.json = true;
            optionsSeen.emplace_back(word, optionJSON);
        } else if (isOption(word, "--stream")) {
            std::string name = optionValue(words, i, "--stream");
            if (name.empty())
                throw UsageError("leerer Name bei " + quoted("--stream"));
            result.streamName = name;
            optionsSeen.emplace_back("--stream", optionStream);
        } else if (isOption(word, "--partition")) {
            result.partition = partitionNumber(optionValue(words, i, "--partition"));
        } else if (word[1] != '-') {
            // Short flags may be bundled: -la.
            for (std::size_t k = 1; k < word.size(); ++k) {
                std::string flag = std::string("-") + word[k];
                if (word[k] == 'l') {
                    result.longFormat = true;
                    optionsSeen.emplace_back(flag, optionLong);
                } else if (word[k] == 'a') {
                    result.all = true;
                    optionsSeen.emplace_back(flag, optionAll);
                } else {
                    throw UsageError("unbekannte Option " + quoted(flag));
                }
            }
        } else {
            throw UsageError("unbekannte Option " + quoted(word));
        }
    }

    if (positional.empty())
        throw UsageError("kein Befehl angegeben");
    result.command = positional.front();
    const CommandShape* shape = std::find_if(std::begin(commands), std::end(commands),
                                             [&](const CommandShape& c) { return result.command == c.name; });
    if (shape == std::end(commands))
        throw UsageError("unbekannter Befehl " + quoted(result.command));
    for (const auto& [spelling, bit] : optionsSeen)
        if (!(shape->options & bit))
            throw UsageError("Option " + quoted(spelling) + " passt nicht zu " + quoted(result.command));
    result.operands.assign(positional.begin() + 1, positional.end());
    if (result.operands.size() < shape->minOperands)
        throw UsageError(quoted(result.command) + ": zu wenige Argumente");
    if (result.operands.size() > shape->maxOperands)
        throw UsageError(quoted(result.command) + ": zu viele Argumente");
    return result;
}

std::string usageSynopsis()
{
    return "Aufruf:\n"
           "  brelvaro-ntfs info ABBILD [--json]\n"
           "  brelvaro-ntfs ls ABBILD [PFAD] [-l] [-a] [--json]\n"
           "  brelvaro-ntfs cat ABBILD PFAD [--stream NAME]\n"
           "  brelvaro-ntfs stat ABBILD PFAD [--json]\n"
           "  brelvaro-ntfs streams ABBILD PFAD\n"
           "  brelvaro-ntfs export ABBILD PFAD ZIELORDNER\n"
           "Jeder Befehl nimmt auch --partition N. Mehr mit: brelvaro-ntfs --help\n";
}

std::string usageText()
{
    return usageSynopsis() + "\n"
           "ABBILD ist eine Abbilddatei oder ein Gerät mit NTFS. Bei einem ganzen Laufwerk\n"
           "mit MBR oder GPT wählt --partition N die Partition N (ab 1).\n"
           "PFAD wird mit \"/\" getrennt und beginnt an der Wurzel des Laufwerks.\n"
           "\n"
           "  info     Geometrie, Seriennummer, Bezeichnung, freier Platz, NTFS-Version, Dirty-Flag\n"
           "  ls       ein Name je Zeile; -l mit MFT-Eintrag, Typ, Größe und Änderungszeit;\n"
           "           -a auch Systemdateien und DOS-Namen\n"
           "  cat      schreibt den Dateiinhalt (oder den benannten Datenstrom) auf die Standardausgabe\n"
           "  stat     alle Angaben zu einer Datei oder einem Ordner\n"
           "  streams  die Namen der benannten Datenströme\n"
           "  export   kopiert die Datei oder den Inhalt des Ordners in ZIELORDNER\n"
           "\n"
           "Exit-Status: 0 erfolgreich, 1 Fehler, 2 falscher Aufruf,\n"
           "3 Export unvollständig (nicht lesbare Einträge wurden übersprungen).\n";
}
