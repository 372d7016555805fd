/*
 * Passes the arguments to runMkfs as strings, without the program name.
 */
#include "MkfsTool.h"

int main(int argc, char** argv)
{
    return runMkfs(std::vector<std::string>(argv + 1, argv + argc));
}
