/*
 * Answers a version request directly and passes everything after the program name to runMkfs(),
 * whose result becomes the exit status.
 */
#include <iostream>

#include "tools/brelvaro-mkfs/MkfsTool.h"
#include "tools/common/ProgramVersion.h"

using namespace brelvaro::toolsupport;
using namespace brelvaro::mkfscli;

int main(int argc, char** argv)
{
    if (askedForVersion(argc, argv)) {
        std::cout << versionLine("brelvaro-mkfs");
        return 0;
    }
    return runMkfs(std::vector<std::string>(argv + 1, argv + argc));
}
