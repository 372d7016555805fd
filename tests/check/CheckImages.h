#pragma once
// Small helpers of the checker tests on top of the shared fixtures: a fresh
// mkntfs image, host files, and running a program with both outputs kept.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/NTFSFixture.h"

// A sparse file of sizeBytes formatted by mkntfs (quick format).
void makeNTFSImage(const std::filesystem::path& image, std::uint64_t sizeBytes, std::int64_t clusterSize);

void writeFile(const std::filesystem::path& path, const std::string& content);
std::string readFile(const std::filesystem::path& path);

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};
// Runs a program with these arguments, standard input closed.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments);
