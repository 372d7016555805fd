/*
 * Prepares inputs for the checker tests and runs programs for them through the shell. Paths and
 * arguments are quoted before they enter a command line. Failure to format or write throws, while
 * a program's exit status goes back to the caller to judge.
 */
#include "tests/check/CheckImages.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

void makeNTFSImage(const std::filesystem::path& image, std::uint64_t sizeBytes, std::int64_t clusterSize)
{
    { std::ofstream create(image, std::ios::binary | std::ios::trunc); }
    std::filesystem::resize_file(image, sizeBytes);
    CommandResult made =
        runCommand("mkntfs -F -q -Q -c " + std::to_string(clusterSize) + " " + shellQuoted(image.string()) + " 2>&1");
    // Standard error was merged into the output, so the exception carries mkntfs's own message.
    if (made.exitStatus != 0)
        throw std::runtime_error("mkntfs failed: " + made.output);
}

void writeFile(const std::filesystem::path& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened reads as an empty string, without an exception.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments)
{
    ScopedTempDir scratch("brelvaro-check-run");
    std::string line = shellQuoted(program);
    for (const std::string& argument : arguments)
        line += " " + shellQuoted(argument);
    CommandResult run = runCommand(line + " <&- 2>" + shellQuoted((scratch / "err").string()));
    // The error text is read here, while scratch still exists.
    return {run.exitStatus, run.output, readFile(scratch / "err")};
}
