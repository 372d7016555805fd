#pragma once
// The volume the write fuzzer starts from: a small mkntfs image filled by the
// engine with a tree deep enough for index blocks, and the places on it that
// hold metadata, where the fuzz input's patches land.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "extension/device/Bytes.h"

struct MetadataRegion {
    std::uint64_t offset = 0;   // on the device
    std::uint64_t length = 0;
    std::uint64_t unitBytes = 0; // fixup-protected units of this size; 0 for plain bytes
    std::string_view signature; // of those units
};

struct WriteBase {
    brelvaro::device::Bytes image;
    std::vector<MetadataRegion> regions;
    std::uint64_t directory = 0; // the subdirectory "dir"
};

// Reads the mkntfs image at path and fills it; aborts when that fails,
// since a fuzzer without its base image finds nothing.
WriteBase makeWriteBase(const std::string& path);
// The base made once per process from the image built with the fuzzers
// (BRELVARO_FUZZ_BASE_IMAGE in the environment names another).
const WriteBase& writeBase();

// Names of the files the base holds: fileName(i) in the root for i < rootFiles,
// in "dir" for i < dirFiles.
std::string baseFileName(std::size_t i);
constexpr std::size_t rootFiles = 40;
constexpr std::size_t dirFiles = 90;
