/*
 * Joins the program name to a version literal set by the build, and looks for --version by exact
 * match.
 */
#include "tools/common/ProgramVersion.h"

#include <cstring>

namespace brelvaro::toolsupport {

std::string versionLine(const std::string& program) { return program + " " BRELVARO_VERSION "\n"; }

bool askedForVersion(int argc, char** argv)
{
    // Whichever comes first decides: "-- --version" gives false, "x --version --" gives true.
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--") == 0)
            return false;
        if (std::strcmp(argv[index], "--version") == 0)
            return true;
    }
    return false;
}

} // namespace brelvaro::toolsupport
