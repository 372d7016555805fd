#pragma once
// Fresh mkntfs volumes for the write tests, and the three verdicts on an
// image after the tool wrote it: the tree ntfs-3g shows, ntfsfix -n and our
// own checker.
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "extension/check/CheckResult.h"

namespace writetest {

// Relative "/"-separated paths, directories included, without the root.
using Tree = std::set<std::string>;

// A sparse image of sizeBytes formatted by mkntfs with the given cluster
// size and 512-byte sectors. Throws std::runtime_error when mkntfs fails.
void makeFreshVolume(const std::filesystem::path& image, int clusterSize, std::uint64_t sizeBytes);

// Everything below the root of a read-only ntfs-3g mount of the image.
Tree treeSeenByNtfs3g(const std::filesystem::path& image);

// Empty when the trees are equal; else up to ten paths missing and ten extra.
std::string treeDifference(const Tree& expected, const Tree& actual);

struct NtfsfixVerdict {
    int exitStatus = -1;
    std::string output;
};
NtfsfixVerdict ntfsfixVerdict(const std::filesystem::path& image);

brelvaro::check::CheckResult checkImage(const std::filesystem::path& image);

// ntfsfix -n exits 0 and our checker finds no problem and no note
// (non-fatal expectations, reported at the caller's test).
void expectPeersFindNothing(const std::filesystem::path& image);

// The paths a batch line names stand in double quotes.
std::string batchQuoted(const std::string& path);

} // namespace writetest
