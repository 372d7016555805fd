/*
 * Looks up the first argument in the verb table and calls that verb's handler with the remaining
 * arguments. Handlers report success by returning and any other end by throwing; runTool turns
 * both into the exit status and the text on stderr. The options for version and help are answered
 * before the lookup, so they reach no handler. requireAdministrator and checkedIdentifier throw
 * ToolErrors that end a verb in the same way.
 */
#include "tools/brelvaro-diskutil/Tool.h"

#include <array>
#include <cstdio>
#include <unistd.h>

#include "tools/brelvaro-diskutil/Commands.h"
#include "tools/brelvaro-diskutil/Identifier.h"
#include "tools/brelvaro-diskutil/ToolError.h"
#include "tools/common/ProgramVersion.h"

namespace brelvaro::diskutil {
namespace {
struct Verb {
    const char* name;
    const char* operands;
    const char* summary;
    void (*handler)(const Operands&);
};

// The order here is the order in the usage and help texts. A verb added here appears in both and
// can be called, with no other change in this code.
constexpr std::array<Verb, 9> verbs = { {
    { "list", "-plist [LAUFWERK]", "die Laufwerke und ihre Partitionen als Property-List", listCommand },
    { "info", "-plist GERÄT | -plist -all", "Angaben zu einem Gerät oder zu allen", infoCommand },
    { "mount", "GERÄT", "hängt eine Partition ein", mountCommand },
    { "unmount", "[force] GERÄT|EINHÄNGEPUNKT", "hängt eine Partition aus", unmountCommand },
    { "eject", "LAUFWERK", "hängt alles aus und wirft das Laufwerk aus", ejectCommand },
    { "eraseDisk", "FORMAT NAME GPT|MBR LAUFWERK [--expect-key SCHLÜSSEL]",
      "legt eine neue Partitionstabelle mit einer Partition an und formatiert sie", eraseDiskCommand },
    { "eraseVolume", "FORMAT NAME PARTITION [--expect-key SCHLÜSSEL]", "formatiert eine Partition neu",
      eraseVolumeCommand },
    { "handoff", "FORMAT NAME PARTITION", "lässt den Treiber eine frisch gelöschte Partition formatieren",
      handoffCommand },
    { "driver", "own|system", "wählt den Treiber für NTFS: den eigenen oder den des Systems", driverCommand },
} };

std::string usageText()
{
    std::string text = "Aufruf:";
    for (const Verb& verb : verbs)
        text += std::string("\n  brelvaro-diskutil ") + verb.name + " " + verb.operands;
    return text;
}

std::string helpText()
{
    // Usage lines aligned under the first, which help2man keeps apart.
    std::string text;
    // "Aufruf: " is eight characters long, as is the indent of the lines that follow.
    for (const Verb& verb : verbs)
        text += std::string(text.empty() ? "Aufruf: " : "\n        ") + "brelvaro-diskutil " + verb.name + " " + verb.operands;
    text += "\n\nBeschreibt, hängt ein, wirft aus und formatiert Laufwerke für die Laufwerksverwaltung.\n"
                                     "Geräte werden mit ihrem Kernelnamen genannt (sdb, sdb1, loop3p1).\n";
    for (const Verb& verb : verbs) {
        std::string name = verb.name;
        // Pads the name to a fixed column: "eraseVolume" has 11 letters and gets two spaces. A
        // name of 13 letters or more would touch its summary or be cut.
        name.resize(13, ' ');
        text += std::string("\n  ") + name + verb.summary;
    }
    text += "\n\nExit-Status: 0 erledigt, 1 fehlgeschlagen oder abgelehnt, 2 falscher Aufruf,\n"
            "77 ohne die nötigen Administratorrechte.";
    return text;
}
} // namespace

void requireAdministrator()
{
    // The effective user counts, so a start through sudo passes.
    if (::geteuid() != 0)
        throw ToolError::needsAdministrator();
}

std::string checkedIdentifier(const std::string& operand)
{
    // rfind with position 0 tests only the beginning. "/dev/sdb1" becomes "sdb1", and a bare
    // "sdb1" stays as it is; whatever remains must still pass validIdentifier.
    const std::string name = operand.rfind("/dev/", 0) == 0 ? operand.substr(5) : operand;
    // The message quotes the operand as typed, not the shortened name.
    if (!validIdentifier(name))
        throw ToolError::refused("„" + operand + "“ ist kein gültiger Gerätename.");
    return name;
}

int runTool(const std::vector<std::string>& arguments)
{
    if (arguments.empty()) {
        std::fprintf(stderr, "%s\n", usageText().c_str());
        return Exit::usage;
    }
    // --version works at any position, also behind a verb, until "--" ends the search; behind that
    // it is an ordinary operand.
    for (const std::string& argument : arguments) {
        if (argument == "--")
            break;
        if (argument == "--version") {
            std::fputs(toolsupport::versionLine("brelvaro-diskutil").c_str(), stdout);
            return Exit::done;
        }
    }
    // Unlike --version, help is recognised only as the first argument; behind a verb it goes to
    // the handler.
    if (arguments.front() == "--help" || arguments.front() == "-h") {
        std::printf("%s\n", helpText().c_str());
        return Exit::done;
    }
    for (const Verb& verb : verbs) {
        if (arguments.front() != verb.name)
            continue;
        try {
            verb.handler(Operands(arguments.begin() + 1, arguments.end()));
            std::fflush(stdout);
            return Exit::done;
        } catch (const ToolError& error) {
            // Sends what the handler already printed ahead of the reason, so the order holds when
            // both streams end in the same place.
            std::fflush(stdout);
            // A usage error adds the usage line of this verb alone. An error with empty text
            // prints nothing, and only the status tells of it.
            if (error.status() == Exit::usage)
                std::fprintf(stderr, "%s\nAufruf: brelvaro-diskutil %s %s\n", error.what(), verb.name, verb.operands);
            else if (*error.what())
                std::fprintf(stderr, "%s\n", error.what());
            return error.status();
        } catch (const std::exception& error) {
            // ToolError derives from std::exception, so its handler has to stand first. What
            // arrives here carries no status of its own and counts as failed.
            std::fflush(stdout);
            std::fprintf(stderr, "%s\n", error.what());
            return Exit::failed;
        }
    }
    std::fprintf(stderr, "Unbekannter Befehl „%s“.\n%s\n", arguments.front().c_str(), usageText().c_str());
    return Exit::usage;
}

} // namespace brelvaro::diskutil
