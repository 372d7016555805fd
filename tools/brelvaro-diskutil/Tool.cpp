#include "Tool.h"

#include <array>
#include <cstdio>
#include <unistd.h>

#include "Commands.h"
#include "Identifier.h"
#include "ToolError.h"

namespace brelvaro::diskutil {
namespace {
struct Verb {
    const char* name;
    const char* operands;
    void (*handler)(const Operands&);
};

constexpr std::array<Verb, 9> verbs = { {
    { "list", "-plist [LAUFWERK]", listCommand },
    { "info", "-plist GERÄT | -plist -all", infoCommand },
    { "mount", "GERÄT", mountCommand },
    { "unmount", "[force] GERÄT|EINHÄNGEPUNKT", unmountCommand },
    { "eject", "LAUFWERK", ejectCommand },
    { "eraseDisk", "FORMAT NAME GPT|MBR LAUFWERK [--expect-key SCHLÜSSEL]", eraseDiskCommand },
    { "eraseVolume", "FORMAT NAME PARTITION [--expect-key SCHLÜSSEL]", eraseVolumeCommand },
    { "handoff", "FORMAT NAME PARTITION", handoffCommand },
    { "driver", "own|system", driverCommand },
} };

std::string usageText()
{
    std::string text = "Aufruf:";
    for (const Verb& verb : verbs)
        text += std::string("\n  brelvaro-diskutil ") + verb.name + " " + verb.operands;
    return text;
}
} // namespace

void requireAdministrator()
{
    if (::geteuid() != 0)
        throw ToolError::needsAdministrator();
}

std::string checkedIdentifier(const std::string& operand)
{
    const std::string name = operand.rfind("/dev/", 0) == 0 ? operand.substr(5) : operand;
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
    for (const Verb& verb : verbs) {
        if (arguments.front() != verb.name)
            continue;
        try {
            verb.handler(Operands(arguments.begin() + 1, arguments.end()));
            std::fflush(stdout);
            return Exit::done;
        } catch (const ToolError& error) {
            std::fflush(stdout);
            if (error.status() == Exit::usage)
                std::fprintf(stderr, "%s\nAufruf: brelvaro-diskutil %s %s\n", error.what(), verb.name, verb.operands);
            else if (*error.what())
                std::fprintf(stderr, "%s\n", error.what());
            return error.status();
        } catch (const std::exception& error) {
            std::fflush(stdout);
            std::fprintf(stderr, "%s\n", error.what());
            return Exit::failed;
        }
    }
    std::fprintf(stderr, "Unbekannter Befehl „%s“.\n%s\n", arguments.front().c_str(), usageText().c_str());
    return Exit::usage;
}

} // namespace brelvaro::diskutil
