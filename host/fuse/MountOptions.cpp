#include "host/fuse/MountOptions.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace brelvaro::fusehost {

namespace {
// Passed on to libfuse, which hands the flags to the kernel ("debug" it keeps:
// it prints every request, for a host run in the foreground).
constexpr std::array<std::string_view, 15> kernelFlags = {
    "debug", "rw", "suid", "nosuid", "dev", "nodev", "exec", "noexec", "async", "sync", "dirsync", "atime",
    "noatime", "allow_other", "default_permissions",
};
constexpr std::array<std::string_view, 5> kernelValues = { "max_read=", "context=", "fscontext=", "defcontext=",
                                                           "rootcontext=" };
// Meant for mount(8) and fstab, not for the file system.
// The finer access-time rules, which libfuse cannot pass on, are dropped too:
// the volume changes access times only when asked to set them.
constexpr std::array<std::string_view, 19> mountOnlyFlags = {
    "defaults", "auto", "noauto", "nofail", "user", "nouser", "users", "owner", "group", "_netdev", "loop",
    "diratime", "nodiratime", "relatime", "norelatime", "strictatime", "nostrictatime", "lazytime", "nolazytime",
};
constexpr std::array<std::string_view, 6> mountOnlyPrefixes = { "x-", "comment=", "loop=", "offset=", "sizelimit=",
                                                                "helper=" };

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view word)
{
    return std::find(list.begin(), list.end(), word) != list.end();
}

template <std::size_t N>
bool startsWithAny(const std::array<std::string_view, N>& prefixes, std::string_view word)
{
    return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return startsWith(word, p); });
}

std::vector<std::string> splitList(std::string_view list)
{
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string_view::npos)
            comma = list.size();
        if (comma > start)
            words.emplace_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return words;
}

// libfuse splits its -o list at commas; a backslash keeps one in a value.
std::string escapedValue(std::string_view value)
{
    std::string escaped;
    for (char c : value) {
        if (c == ',' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

constexpr const char* commandLine = "mount.brelvaro GERÄT EINHÄNGEPUNKT [-sfnv] [-o OPTIONEN] [--auto]";

struct Masks {
    std::optional<mode_t> both;
    std::optional<mode_t> files;
    std::optional<mode_t> directories;
};

// The number after "name=" of word, in the given base; throws for anything else.
unsigned long numberOf(const std::string& word, int base, unsigned long largest)
{
    std::string value = word.substr(word.find('=') + 1);
    std::size_t used = 0;
    unsigned long number = 0;
    try {
        if (!value.empty() && value[0] != '-' && value[0] != '+')
            number = std::stoul(value, &used, base);
    } catch (const std::exception&) {
        used = 0;
    }
    if (value.empty() || used != value.size() || number > largest)
        throw MountUsageError("Ungültiger Wert in Option „" + word + "“");
    return number;
}

void takeOption(MountOptions& options, Masks& masks, const std::string& word)
{
    constexpr unsigned long largestID = 0xFFFFFFFEul;
    if (word == "ro") {
        options.readOnly = true;
    } else if (word == "rw") {
        options.readOnly = false;
        options.kernelOptions.push_back(word);
    } else if (word == "remove_hiberfile") {
        options.removeHibernationFile = true;
    } else if (startsWith(word, "uid=")) {
        options.owner = uid_t(numberOf(word, 10, largestID));
    } else if (startsWith(word, "gid=")) {
        options.group = gid_t(numberOf(word, 10, largestID));
    } else if (startsWith(word, "umask=")) {
        masks.both = mode_t(numberOf(word, 8, 0777));
    } else if (startsWith(word, "fmask=")) {
        masks.files = mode_t(numberOf(word, 8, 0777));
    } else if (startsWith(word, "dmask=")) {
        masks.directories = mode_t(numberOf(word, 8, 0777));
    } else if (contains(kernelFlags, word) || startsWithAny(kernelValues, word)) {
        options.kernelOptions.push_back(word);
    } else if (contains(mountOnlyFlags, word) || startsWithAny(mountOnlyPrefixes, word)) {
        // mount(8) has acted on these already.
    } else if (startsWith(word, "fsname=") || startsWith(word, "subtype=")) {
        throw MountUsageError("Option „" + word + "“ legt der Treiber selbst fest");
    } else if (!options.sloppy) {
        throw MountUsageError("Unbekannte Option „" + word + "“");
    }
}
} // namespace

MountOptions parseMountArguments(std::span<const std::string> arguments)
{
    MountOptions options;
    std::vector<std::string> positional;
    std::vector<std::string> optionLists;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (argument == "--help" || argument == "-h") {
            options.askedForHelp = true;
            return options;
        } else if (argument == "--version" || argument == "-V") {
            options.askedForVersion = true;
            return options;
        } else if (argument == "--auto") {
            options.automatic = true;
        } else if (argument == "-o" || argument == "-t" || argument == "-N") {
            if (index + 1 == arguments.size())
                throw MountUsageError("Nach " + argument + " fehlt ein Wert");
            const std::string& value = arguments[++index];
            if (argument == "-o")
                optionLists.push_back(value);
            else if (argument == "-N")
                throw MountUsageError("Einhängen in einem anderen Namensraum wird nicht unterstützt");
            // -t names this helper's type; nothing to do.
        } else if (startsWith(argument, "-o") && argument.size() > 2) {
            optionLists.push_back(argument.substr(2));
        } else if (argument.size() > 1 && argument[0] == '-') {
            for (char flag : std::string_view(argument).substr(1)) {
                switch (flag) {
                case 'f': options.foreground = true; break;
                case 'v': options.verbose = true; break;
                case 's': options.sloppy = true; break;
                case 'n': break; // no mtab to write: the kernel's table is the only one
                default: throw MountUsageError(std::string("Unbekannter Schalter -") + flag);
                }
            }
        } else {
            positional.push_back(argument);
        }
    }
    if (positional.size() != 2)
        throw MountUsageError(std::string("Aufruf: ") + commandLine);
    options.device = positional[0];
    options.mountPoint = positional[1];
    // Flags first, so that -s applies to every option list wherever it stands.
    Masks masks;
    for (const std::string& list : optionLists)
        for (const std::string& word : splitList(list))
            takeOption(options, masks, word);
    // A mask of its own beats umask, wherever each stands.
    if (std::optional<mode_t> mask = masks.files ? masks.files : masks.both)
        options.fileMode = 0777 & ~*mask;
    if (std::optional<mode_t> mask = masks.directories ? masks.directories : masks.both)
        options.directoryMode = 0777 & ~*mask;
    return options;
}

bool kernelChecksPermissions(const MountOptions& options)
{
    const std::vector<std::string>& words = options.kernelOptions;
    // The host sees every change, but not every read: the kernel walks paths
    // and opens names it has cached without asking. The host's own checks
    // hold only while everyone may read and search everything.
    bool everyoneReads = (options.directoryMode & 0555) == 0555 && (options.fileMode & 0444) == 0444;
    return !everyoneReads || std::find(words.begin(), words.end(), "default_permissions") != words.end();
}

std::string fuseOptionList(const MountOptions& options, bool readOnly, bool runByRoot, bool kernelChecks)
{
    std::vector<std::string> words = options.kernelOptions;
    if (readOnly) {
        words.erase(std::remove(words.begin(), words.end(), "rw"), words.end());
        words.push_back("ro");
    }
    // Mode bits are what the volume reports. The host checks them itself
    // unless the kernel is to: the kernel's checks need fresh attributes of
    // a directory after every change in it, one more round trip each.
    if (kernelChecks && std::find(words.begin(), words.end(), "default_permissions") == words.end())
        words.push_back("default_permissions");
    // A volume mounted by root serves every user, as the system's own file systems do.
    if (runByRoot && std::find(words.begin(), words.end(), "allow_other") == words.end())
        words.push_back("allow_other");
    words.push_back("fsname=" + escapedValue(options.device));
    words.push_back("subtype=brelvaro");
    std::string list;
    for (const std::string& word : words)
        list += (list.empty() ? "" : ",") + word;
    return list;
}

std::string mountUsageText()
{
    return std::string("Aufruf: ") + commandLine + "\n"
        "Hängt ein NTFS-Laufwerk über den eigenen Treiber ein (für mount -t brelvaro und fstab).\n"
        "\n"
        "Schalter:\n"
        "  -f                 im Vordergrund bleiben, Meldungen auf die Standardfehlerausgabe\n"
        "  -v                 Meldungen auch auf die Standardfehlerausgabe\n"
        "  -s                 unbekannte Optionen übergehen\n"
        "  -n                 ohne Wirkung (es gibt keine mtab)\n"
        "  --auto             nur einhängen, wenn der Treiber für NTFS eingeschaltet ist\n"
        "  -h, --help         diese Hilfe zeigen\n"
        "  -V, --version      die Version zeigen\n"
        "\n"
        "Optionen (-o, durch Kommas getrennt):\n"
        "  ro, rw             nur lesen oder lesen und schreiben\n"
        "  uid=NUMMER         Besitzer aller Dateien und Ordner (Vorgabe: wer einhängt)\n"
        "  gid=NUMMER         Gruppe aller Dateien und Ordner (Vorgabe: die Gruppe dessen, der einhängt)\n"
        "  umask=OKTAL        Rechte, die Dateien und Ordner nicht gewähren\n"
        "  fmask=OKTAL        Rechte, die Dateien nicht gewähren (Vorgabe: 133, also 0644)\n"
        "  dmask=OKTAL        Rechte, die Ordner nicht gewähren (Vorgabe: 022, also 0755)\n"
        "  remove_hiberfile   hiberfil.sys eines Windows im Ruhezustand oder Schnellstart löschen und\n"
        "                     schreibend einhängen; die Windows-Sitzung im Ruhezustand geht verloren\n"
        "  default_permissions  der Kernel prüft die Rechte selbst\n"
        "  allow_other, noexec, nosuid, nodev, noatime, sync, dirsync, max_read= … wie bei mount(8)\n";
}

} // namespace brelvaro::fusehost
