#include "tools/brelvaro-ntfs/Tool.h"

#include <sstream>

#include "extension/ntfs/NTFSVolume.h"
#include "tools/brelvaro-ntfs/Arguments.h"
#include "tools/brelvaro-ntfs/Commands.h"
#include "tools/brelvaro-ntfs/NameEncoding.h"
#include "tools/common/DeviceOpening.h"

namespace brelvaro::ntfscli {

namespace {
// What was written stays written when a command fails half-way, so it is
// made durable on every way out. A device that cannot make it durable fails
// a command that succeeded; a command's own failure is the one reported.
template <typename Command>
int flushedAfter(ntfs::NTFSVolume& volume, Command&& command)
{
    int status = 0;
    try {
        status = command();
    } catch (...) {
        try {
            volume.flush();
        } catch (...) {
        }
        throw;
    }
    volume.flush();
    return status;
}

// Paths and stream names on the volume must be UTF-8; IMAGE, the host folder
// of import and the destination of export are the host's and may be anything.
void requireVolumeNamesInUTF8(const Arguments& arguments)
{
    const std::string& command = arguments.command;
    for (std::size_t index = 1; index < arguments.operands.size(); ++index) {
        const bool hostPath = (command == "export" && index == 2) || (command == "import" && index == 1);
        if (!hostPath)
            requireUTF8(arguments.operands[index]);
    }
    if (arguments.streamName)
        requireUTF8(*arguments.streamName);
}
} // namespace

int runSubcommand(ntfs::NTFSVolume& volume, const Arguments& arguments, std::istream& in, std::ostream& out,
                  std::ostream& err)
{
    requireVolumeNamesInUTF8(arguments);
    const std::string& command = arguments.command;
    if (command == "info")
        return infoCommand(volume, arguments, out);
    if (command == "label")
        return labelCommand(volume, arguments, out, err);
    if (command == "ls")
        return listCommand(volume, arguments, out, err);
    if (command == "cat")
        return catCommand(volume, arguments, out);
    if (command == "stat")
        return statCommand(volume, arguments, out);
    if (command == "streams")
        return streamsCommand(volume, arguments, out);
    if (command == "mkdir")
        return mkdirCommand(volume, arguments);
    if (command == "touch")
        return touchCommand(volume, arguments);
    if (command == "rm")
        return removeCommand(volume, arguments);
    if (command == "mv")
        return moveCommand(volume, arguments);
    if (command == "ln")
        return linkCommand(volume, arguments);
    if (command == "put")
        return putCommand(volume, arguments, in);
    if (command == "import")
        return importCommand(volume, arguments, err);
    if (command == "truncate")
        return truncateCommand(volume, arguments);
    if (command == "setstream")
        return setStreamCommand(volume, arguments, in);
    if (command == "rmstream")
        return removeStreamCommand(volume, arguments);
    if (command == "settime")
        return setTimeCommand(volume, arguments);
    return exportCommand(volume, arguments, err);
}

int runTool(const Arguments& arguments, std::istream& in, std::ostream& out, std::ostream& err)
{
    const bool writing = writesVolume(arguments);
    toolsupport::OpenedDevice opened = toolsupport::openToolDevice(arguments.image(), writing, arguments.partition);
    ntfs::NTFSVolume volume(opened.device);
    if (!writing)
        return runSubcommand(volume, arguments, in, out, err);
    volume.prepareForWriting();
    return flushedAfter(volume, [&] {
        if (arguments.command == "batch")
            return batchCommand(volume, arguments, in, out, err);
        return runSubcommand(volume, arguments, in, out, err);
    });
}

int runTool(const Arguments& arguments, std::ostream& out, std::ostream& err)
{
    // For callers without standard input: a command that reads it meets the end at once.
    std::istringstream noInput;
    return runTool(arguments, noInput, out, err);
}

} // namespace brelvaro::ntfscli
