// brelvaro-diskutil: lists, describes, mounts, ejects and erases disks for
// the disk manager on Linux. See Tool.h.
#include <string>
#include <vector>

#include "tools/brelvaro-diskutil/Tool.h"

using namespace brelvaro::diskutil;

int main(int argc, char** argv)
{
    return brelvaro::diskutil::runTool(std::vector<std::string>(argv + 1, argv + argc));
}
