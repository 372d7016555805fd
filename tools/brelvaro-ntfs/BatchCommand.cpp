// batch: many subcommands on one prepared volume, one per line of input.
#include <istream>
#include <ostream>
#include <sstream>

#include "extension/device/NTFSError.h"
#include "tools/brelvaro-ntfs/Arguments.h"
#include "tools/brelvaro-ntfs/Commands.h"
#include "tools/brelvaro-ntfs/ShellWords.h"
#include "tools/brelvaro-ntfs/UsageError.h"

namespace brelvaro::ntfscli {

namespace {
bool isSkipped(const std::string& line)
{
    std::size_t first = line.find_first_not_of(" \t");
    return first == std::string::npos || line[first] == '#';
}

int failedLine(std::size_t number, const std::string& text, std::ostream& out, std::ostream& err)
{
    // What the earlier lines printed comes first.
    out.flush();
    err << messagePrefix << "Zeile " << number << ": " << text << '\n';
    return exitError;
}
} // namespace

int batchCommand(ntfs::NTFSVolume& volume, const Arguments& arguments, std::istream& in, std::ostream& out,
                 std::ostream& err)
{
    // The lines are not content: put and setstream read --from in a batch.
    std::istringstream noContent;
    int status = 0;
    std::string line;
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (isSkipped(line))
            continue;
        // This is the boundary of one line: its error gets the line number.
        try {
            Arguments lineArguments = parseBatchLine(splitShellWords(line));
            lineArguments.operands[0] = arguments.image();
            int lineStatus = runSubcommand(volume, lineArguments, noContent, out, err);
            if (lineStatus == exitIncomplete)
                status = exitIncomplete;
            else if (lineStatus != 0)
                return lineStatus;
        } catch (const UsageError& error) {
            return failedLine(number, error.what(), out, err);
        } catch (const device::NTFSError& error) {
            return failedLine(number, error.description(), out, err);
        }
    }
    return status;
}

} // namespace brelvaro::ntfscli
