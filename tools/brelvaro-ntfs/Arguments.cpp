/*
 * Parses the command lines of brelvaro-ntfs and the lines of its batch command with the same code.
 * parse() first sorts the words into options and operands, noting each option it meets, and then
 * checks both against the command's row in the commands table. The caller gets an Arguments with
 * the values converted, or a UsageError with a German text. isWriteCommand() and writesVolume()
 * tell which commands change the volume, and the usage texts for the user close the file.
 */
#include "tools/brelvaro-ntfs/Arguments.h"

#include <algorithm>
#include <charconv>

#include "tools/brelvaro-ntfs/UsageError.h"

namespace brelvaro::ntfscli {

namespace {
// One bit per group of options, so that a command's row can combine those it accepts with "|". The
// three time options share optionTimes.
enum Option : unsigned {
    optionLong = 1,
    optionAll = 2,
    optionJSON = 4,
    optionStream = 8,
    optionRecursive = 16,
    optionFrom = 32,
    optionTimes = 64,
    optionSymbolic = 128,
};

// What a command accepts. parse() checks against this row, so a new option or operand count takes
// effect by changing the table.
struct CommandShape {
    const char* name;
    std::size_t minOperands; // IMAGE included
    std::size_t maxOperands;
    unsigned options;        // --partition is allowed on every command line
    bool inBatch;            // may stand on a line of batch
    bool readsInput = false; // standard input unless --from; in batch --from is needed
};

// The operand counts include the image, so "cat" with 2 takes an image and exactly one path, while
// "ls" with 1 to 2 may leave the path out.
constexpr CommandShape commands[] = {
    {"info", 1, 1, optionJSON, true},
    {"label", 1, 2, 0, false},
    {"ls", 1, 2, optionLong | optionAll | optionJSON, true},
    {"cat", 2, 2, optionStream, true},
    {"stat", 2, 2, optionJSON, true},
    {"streams", 2, 2, 0, true},
    {"export", 3, 3, 0, false},
    {"mkdir", 2, 2, 0, true},
    {"touch", 2, 2, 0, true},
    {"rm", 2, 2, optionRecursive, true},
    {"mv", 3, 3, 0, true},
    {"ln", 3, 3, optionSymbolic, true},
    {"put", 2, 2, optionFrom, true, true},
    {"import", 2, 3, 0, true},
    {"truncate", 3, 3, 0, true},
    {"setstream", 3, 3, optionFrom, true, true},
    {"rmstream", 3, 3, 0, true},
    {"settime", 2, 2, optionTimes, true},
    {"batch", 1, 1, 0, false},
};

// More partitions than any MBR or GPT we read can hold.
constexpr int maxPartitionNumber = 1024;

std::string quoted(const std::string& text) { return "\u201E" + text + "\u201C"; }

// Accepts plain digits from 1 to maxPartitionNumber. The end pointer has to reach the end of the
// text, otherwise "2x" would pass as 2.
int partitionNumber(const std::string& text)
{
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > maxPartitionNumber)
        throw UsageError("ungültige Partitionsnummer " + quoted(text));
    return value;
}

// Plain bytes without a unit. from_chars takes no sign for an unsigned type, so "-1" is refused
// and cannot wrap to a huge size; a number beyond 64 bits is refused too.
std::uint64_t sizeValue(const std::string& text)
{
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        throw UsageError("ungültige Größe " + quoted(text));
    return value;
}

// Takes the value of an option given as "--name VALUE" or "--name=VALUE".
std::string optionValue(const std::vector<std::string>& words, std::size_t& i, const std::string& name)
{
    // The caller has matched the word with isOption(), so an equals sign at this position means
    // the joined form. Its value may be empty, which --stream and --from refuse themselves.
    const std::string& word = words[i];
    if (word.size() > name.size() && word[name.size()] == '=')
        return word.substr(name.size() + 1);
    if (i + 1 >= words.size())
        throw UsageError("Option " + quoted(name) + " braucht einen Wert");
    // Advances the caller's index, so that the loop in parse() does not read the value as an
    // operand. The next word is taken even if it starts with a dash, which lets "--created -5"
    // work.
    return words[++i];
}

// A decimal number of seconds since 1970, sign and fraction allowed, within
// what an NTFS time can hold.
double secondsValue(const std::string& text)
{
    // The sign is skipped here and applied at the end, because from_chars does not accept a plus.
    std::size_t start = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    const char* begin = text.data() + start;
    const char* end = text.data() + text.size();
    // Lets through digits with at most one dot and at least one digit. This keeps out "inf",
    // "nan", exponents and a second sign; "-1.5" is tested and converted as "1.5" and then
    // negated.
    bool wellFormed = begin != end && text.find_first_not_of("0123456789.", start) == std::string::npos
        && std::count(begin, end, '.') <= 1 && std::any_of(begin, end, [](char c) { return c != '.'; });
    double value = 0;
    if (wellFormed) {
        auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::fixed);
        wellFormed = error == std::errc() && stop == end;
    }
    if (!wellFormed)
        throw UsageError("ungültige Zeit " + quoted(text));
    if (text[0] == '-')
        value = -value;
    // The limits are inclusive and are checked after the sign has been applied, since the earliest
    // time may differ in size from the latest.
    if (!(value >= earliestNTFSSeconds && value <= latestNTFSSeconds))
        throw UsageError("Zeit außerhalb dessen, was NTFS speichern kann: " + quoted(text));
    return value;
}

// Matches the bare name or the name followed by an equals sign. A mere common beginning is not
// enough: "--streams" is not "--stream".
bool isOption(const std::string& word, const std::string& name)
{
    return word == name || (word.size() > name.size() && word.compare(0, name.size(), name) == 0 && word[name.size()] == '=');
}

// A batch line has the syntax of a command line without IMAGE; the device
// and its partition come from the batch command itself.
Arguments parse(const std::vector<std::string>& words, bool batchLine)
{
    // Filled while reading. An option given twice keeps its last value.
    Arguments result;
    std::vector<std::string> positional;
    // Checked against the command once it is known: options may come first.
    std::vector<std::pair<std::string, unsigned>> optionsSeen; // spelling, option bit
    bool optionsEnded = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // A lone "-" and an empty word are operands. A path that starts with a dash needs "--"
        // before it, otherwise its letters are read as short flags.
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            positional.push_back(word);
        } else if (word == "--") {
            optionsEnded = true;
        } else if (batchLine && (word == "-h" || word == "--help" || isOption(word, "--partition"))) {
            throw UsageError("Option " + quoted(word.substr(0, word.find('='))) + " ist in " + quoted("batch") + " nicht erlaubt");
        } else if (word == "-h" || word == "--help") {
            result.help = true;
            // Leaves before the command is looked up, so help works without a command or operands.
            // In that case command and operands are not filled in, and the caller has to test help
            // first.
            return result;
        } else if (word == "--json") {
            result.json = true;
            optionsSeen.emplace_back(word, optionJSON);
        } else if (isOption(word, "--stream")) {
            std::string name = optionValue(words, i, "--stream");
            if (name.empty())
                throw UsageError("leerer Name bei " + quoted("--stream"));
            // Stored at once, but whether the command takes the option is decided only after the
            // loop, through the bit noted beside it.
            result.streamName = name;
            optionsSeen.emplace_back("--stream", optionStream);
        } else if (isOption(word, "--from")) {
            std::string path = optionValue(words, i, "--from");
            if (path.empty())
                throw UsageError("leerer Pfad bei " + quoted("--from"));
            result.from = path;
            optionsSeen.emplace_back("--from", optionFrom);
        } else if (isOption(word, "--created") || isOption(word, "--modified") || isOption(word, "--accessed")) {
            // The spelling without its value, used to pick the field, to read the value and to
            // name the option in an error.
            std::string name = word.substr(0, word.find('='));
            double seconds = secondsValue(optionValue(words, i, name));
            (name == "--created" ? result.created : name == "--modified" ? result.modified : result.accessed) = seconds;
            optionsSeen.emplace_back(name, optionTimes);
        } else if (isOption(word, "--partition")) {
            // Not noted in optionsSeen, because no command's row has to permit it.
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
                } else if (word[k] == 'r') {
                    result.recursive = true;
                    optionsSeen.emplace_back(flag, optionRecursive);
                } else if (word[k] == 's') {
                    result.symbolic = true;
                    optionsSeen.emplace_back(flag, optionSymbolic);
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
    // The first operand is the command wherever it stands, so "-l ls disk.img" means the same as
    // "ls disk.img -l".
    result.command = positional.front();
    const CommandShape* shape = std::find_if(std::begin(commands), std::end(commands),
                                             [&](const CommandShape& c) { return result.command == c.name; });
    if (shape == std::end(commands))
        throw UsageError("unbekannter Befehl " + quoted(result.command));
    // Keeps out commands such as export, label and batch itself, so a batch cannot be nested.
    if (batchLine && !shape->inBatch)
        throw UsageError(quoted(result.command) + " ist in " + quoted("batch") + " nicht erlaubt");
    // A single option outside the command's mask is enough to refuse the line; "info -l" fails
    // because that row holds only optionJSON.
    for (const auto& [spelling, bit] : optionsSeen)
        if (!(shape->options & bit))
            throw UsageError("Option " + quoted(spelling) + " passt nicht zu " + quoted(result.command));
    // In batch, standard input holds the lines themselves.
    if (batchLine && shape->readsInput && !result.from)
        throw UsageError(quoted(result.command) + " braucht in " + quoted("batch") + " die Option " + quoted("--from"));
    // Applies to settime, the one row with optionTimes: without a time it would have nothing to
    // set.
    if (shape->options & optionTimes && !result.created && !result.modified && !result.accessed)
        throw UsageError(quoted(result.command) + " braucht " + quoted("--created") + ", " + quoted("--modified")
                         + " oder " + quoted("--accessed"));
    // A batch line leaves a place for IMAGE, which batchCommand fills in.
    if (batchLine)
        result.operands.emplace_back();
    // The command's own name is left out, so operands starts with the image.
    result.operands.insert(result.operands.end(), positional.begin() + 1, positional.end());
    if (result.operands.size() < shape->minOperands)
        throw UsageError(quoted(result.command) + ": zu wenige Argumente");
    if (result.operands.size() > shape->maxOperands)
        throw UsageError(quoted(result.command) + ": zu viele Argumente");
    // Read only after the count check, which guarantees three operands here. On a batch line
    // "truncate /a 4096" the size is at index 2 as well, thanks to the empty first entry.
    if (result.command == "truncate")
        result.size = sizeValue(result.operands[2]);
    return result;
}
} // namespace

// For the words of a command line: help and --partition are allowed, and the image has to be among
// the operands.
Arguments parseArguments(const std::vector<std::string>& words) { return parse(words, false); }

// For one line of a batch: the first operand stays empty until the caller enters the image.
Arguments parseBatchLine(const std::vector<std::string>& words) { return parse(words, true); }

// Looks at the name alone. "label" is missing because it writes only with a second operand, which
// writesVolume() examines; "batch" counts as writing whatever its lines contain. The list is
// separate from the commands table, so a new command that writes has to be entered in both.
bool isWriteCommand(const std::string& command)
{
    static const std::string writing[] = {"mkdir", "touch", "rm", "mv", "ln", "put", "import",
                                           "truncate", "setstream", "rmstream", "settime", "batch"};
    return std::find(std::begin(writing), std::end(writing), command) != std::end(writing);
}

bool writesVolume(const Arguments& arguments)
{
    // "label disk.img" has one operand and only reads; "label disk.img Daten" has two and writes.
    return isWriteCommand(arguments.command) || (arguments.command == "label" && arguments.operands.size() > 1);
}

std::string usageSynopsis()
{
    // Written by hand beside the commands table, so a change to a row there has to be repeated
    // here and in usageText().
    return "Aufruf:\n"
           "  brelvaro-ntfs info ABBILD [--json]\n"
           "  brelvaro-ntfs label ABBILD [BEZEICHNUNG]\n"
           "  brelvaro-ntfs ls ABBILD [PFAD] [-l] [-a] [--json]\n"
           "  brelvaro-ntfs cat ABBILD PFAD [--stream NAME]\n"
           "  brelvaro-ntfs stat ABBILD PFAD [--json]\n"
           "  brelvaro-ntfs streams ABBILD PFAD\n"
           "  brelvaro-ntfs export ABBILD PFAD ZIELORDNER\n"
           "  brelvaro-ntfs mkdir ABBILD PFAD\n"
           "  brelvaro-ntfs touch ABBILD PFAD\n"
           "  brelvaro-ntfs rm ABBILD PFAD [-r]\n"
           "  brelvaro-ntfs mv ABBILD VON NACH\n"
           "  brelvaro-ntfs ln ABBILD ZIEL NAME [-s]\n"
           "  brelvaro-ntfs put ABBILD PFAD [--from HOSTDATEI]\n"
           "  brelvaro-ntfs import ABBILD HOSTORDNER [PFAD]\n"
           "  brelvaro-ntfs truncate ABBILD PFAD GRÖSSE\n"
           "  brelvaro-ntfs setstream ABBILD PFAD NAME [--from HOSTDATEI]\n"
           "  brelvaro-ntfs rmstream ABBILD PFAD NAME\n"
           "  brelvaro-ntfs settime ABBILD PFAD [--created T] [--modified T] [--accessed T]\n"
           "  brelvaro-ntfs batch ABBILD < BEFEHLE\n"
           "Jeder Befehl nimmt auch --partition N. Mehr mit: brelvaro-ntfs --help\n";
}

std::string usageText()
{
    // Puts the synopsis in front, so that the short and the long help show the same command forms.
    return usageSynopsis() + "\n"
           "ABBILD ist eine Abbilddatei oder ein Gerät mit NTFS. Bei einem ganzen Laufwerk\n"
           "mit MBR oder GPT wählt --partition N die Partition N (ab 1).\n"
           "PFAD wird mit \"/\" getrennt und beginnt an der Wurzel des Laufwerks.\n"
           "\n"
           "  info     Geometrie, Seriennummer, Bezeichnung, freier Platz, NTFS-Version, Dirty-Flag\n"
           "  label    die Bezeichnung des Laufwerks; mit BEZEICHNUNG wird sie geändert\n"
           "           (höchstens 32 Zeichen, wie beim Formatieren; schreibt auf das Laufwerk)\n"
           "  ls       ein Name je Zeile; -l mit MFT-Eintrag, Typ, Größe und Änderungszeit;\n"
           "           -a auch Systemdateien und DOS-Namen\n"
           "  cat      schreibt den Dateiinhalt (oder den benannten Datenstrom) auf die Standardausgabe\n"
           "  stat     alle Angaben zu einer Datei oder einem Ordner\n"
           "  streams  die Namen der benannten Datenströme\n"
           "  export   kopiert die Datei oder den Inhalt des Ordners in ZIELORDNER\n"
           "\n"
           "Diese Befehle schreiben auf das Laufwerk:\n"
           "  mkdir    legt einen Ordner an\n"
           "  touch    legt eine leere Datei an, wenn es den Namen noch nicht gibt\n"
           "  rm       löscht eine Datei oder einen leeren Ordner; -r einen Ordner mit allem darin\n"
           "  mv       benennt um oder verschiebt; ist NACH ein Ordner, kommt VON mit seinem\n"
           "           Namen hinein\n"
           "  ln       gibt der Datei ZIEL den weiteren Namen NAME (einen harten Link); ist\n"
           "           NAME ein Ordner, kommt der Link mit dem Namen von ZIEL hinein; -s legt\n"
           "           NAME als symbolische Verknüpfung an, die auf ZIEL zeigt, wie es dasteht\n"
           "  put      legt die Datei an oder ersetzt ihren Inhalt, mit dem, was von der\n"
           "           Standardeingabe kommt, oder mit HOSTDATEI\n"
           "  import   kopiert den Inhalt von HOSTORDNER mit allem darin nach PFAD (ohne PFAD\n"
           "           an die Wurzel; PFAD wird bei Bedarf angelegt). Vorhandene Ordner werden\n"
           "           ergänzt, vorhandene Dateien ersetzt. Dateien und Ordner bekommen die\n"
           "           Änderungszeit vom Host; Erstellungs- und Zugriffszeit sind die des\n"
           "           Kopierens. Symbolische Verknüpfungen, Geräte, Sockets und Pipes, Namen,\n"
           "           die NTFS nicht erlaubt, und Namen, die sich von einem schon kopierten nur\n"
           "           in Groß-/Kleinschreibung unterscheiden, werden gemeldet und übersprungen.\n"
           "  truncate kürzt eine vorhandene Datei auf GRÖSSE Bytes oder verlängert sie mit Nullen\n"
           "  setstream schreibt den benannten Datenstrom NAME (höchstens 256 MiB) von der\n"
           "           Standardeingabe oder aus HOSTDATEI\n"
           "  rmstream löscht den benannten Datenstrom NAME\n"
           "  settime  setzt Erstellungs-, Änderungs- und Zugriffszeit; T in Sekunden seit\n"
           "           1970-01-01 UTC, mit Nachkommastellen und negativ möglich\n"
           "  batch    liest von der Standardeingabe einen Befehl je Zeile, wie oben, aber ohne\n"
           "           ABBILD; leere Zeilen und Zeilen mit # am Anfang zählen nicht. Namen mit\n"
           "           Leerzeichen stehen in \"...\" oder '...', oder jedes Leerzeichen bekommt\n"
           "           ein \\ davor. put und setstream brauchen hier --from. Beim ersten Fehler\n"
           "           endet batch mit der Zeilennummer; was davor lief, bleibt. Ein import,\n"
           "           der Einträge übersprungen hat, hält batch nicht an.\n"
           "\n"
           "Sie bereiten das Laufwerk zuerst zum Schreiben vor und schreiben nichts, wenn\n"
           "das nicht geht (etwa weil Windows es nicht sauber heruntergefahren hat).\n"
           "\n"
           "Exit-Status: 0 erfolgreich, 1 Fehler, 2 falscher Aufruf,\n"
           "3 Export, Import oder ls -l unvollständig (Einträge wurden übersprungen).\n";
}

} // namespace brelvaro::ntfscli
