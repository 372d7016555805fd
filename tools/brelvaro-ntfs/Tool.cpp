#include "Tool.h"

#include "Arguments.h"
#include "Commands.h"
#include "DeviceOpening.h"
#include "ntfs/NTFSVolume.h"

int runTool(const Arguments& arguments, std::ostream& out, std::ostream& err)
{
    OpenedDevice opened = openToolDevice(arguments.image(), false, arguments.partition);
    NTFSVolume volume(opened.device);
    const std::string& command = arguments.command;
    if (command == "info")
        return infoCommand(volume, arguments, out);
    if (command == "ls")
        return listCommand(volume, arguments, out);
    if (command == "cat")
        return catCommand(volume, arguments, out);
    if (command == "stat")
        return statCommand(volume, arguments, out);
    if (command == "streams")
        return streamsCommand(volume, arguments, out);
    return exportCommand(volume, arguments, err);
}
