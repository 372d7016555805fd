/*
 * Reads the command line in one pass, letter by letter within a word, so flags may be joined as in
 * "-fy". Words that are no flags are gathered as devices, and exactly one must remain at the end.
 * An unknown flag or a missing value gives nullopt, for which the caller prints its usage. Only
 * -n, -a, -p, -y and help leave a trace in the result.
 */
#include "tools/maintenance/FsckArguments.h"

#include <algorithm>
#include <string_view>

namespace brelvaro::maintenance {

namespace {
// Flags of fsck(8) and of the common checkers that take no value.
constexpr std::string_view plainFlags = "apnyfvVrsMNPRTlAcD";

bool isNumber(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}
} // namespace

std::optional<FsckArguments> parseFsckArguments(const std::vector<std::string>& arguments)
{
    FsckArguments parsed;
    std::vector<std::string> devices;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (argument == "-h" || argument == "--help") {
            parsed.help = true;
            return parsed;
        }
        if (argument == "--") {
            devices.insert(devices.end(), arguments.begin() + std::ptrdiff_t(index) + 1, arguments.end());
            break;
        }
        // An empty word or a lone "-" is taken as a device, not as a flag.
        if (argument.size() < 2 || argument[0] != '-') {
            devices.push_back(argument);
            continue;
        }
        for (std::size_t at = 1; at < argument.size(); ++at) {
            const char flag = argument[at];
            if (flag == 't') { // a type list: the rest of the word or the next one
                // The index moves only when "t" ends its word: "-tntfs" carries its value, "-t
                // ntfs" takes the next word, and a final "-t" fails.
                if (at + 1 == argument.size() && ++index == arguments.size())
                    return std::nullopt;
                break;
            }
            if (flag == 'C') { // progress to a descriptor, which may follow
                if (at + 1 < argument.size()) {
                    if (!isNumber(std::string_view(argument).substr(at + 1)))
                        return std::nullopt;
                } else if (index + 1 < arguments.size() && isNumber(arguments[index + 1])) {
                    // Only a number is skipped: "-C 5 /dev/sdb" drops the 5, while "-C /dev/sdb"
                    // keeps the device.
                    ++index;
                }
                break;
            }
            if (plainFlags.find(flag) == std::string_view::npos)
                return std::nullopt;
            // Both can be set, as by "-ny"; the caller decides which one counts.
            parsed.readOnly = parsed.readOnly || flag == 'n';
            parsed.repairAsked = parsed.repairAsked || flag == 'a' || flag == 'p' || flag == 'y';
        }
    }
    if (devices.size() != 1)
        return std::nullopt;
    parsed.device = devices[0];
    return parsed;
}

} // namespace brelvaro::maintenance
