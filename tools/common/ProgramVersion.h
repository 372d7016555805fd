#pragma once
// The version every program of the project prints for --version, one number
// for all of them, set where the project is built.
#include <string>

namespace brelvaro::toolsupport {

// "PROGRAM 1.2.3\n".
std::string versionLine(const std::string& program);

// True when a word before "--" is --version: the program then prints its
// version line and nothing else, whatever else the command line says.
bool askedForVersion(int argc, char** argv);

} // namespace brelvaro::toolsupport
