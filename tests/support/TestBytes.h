#pragma once
// Bytes for tests that write and read back: a seeded pattern, and a host
// file's whole contents (read through a mount of a peer, say).
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "extension/device/Bytes.h"

// size bytes that depend only on the seed.
inline brelvaro::device::Bytes pattern(std::size_t size, std::uint32_t seed)
{
    brelvaro::device::Bytes bytes(size);
    std::mt19937 random(seed);
    for (std::uint8_t& b : bytes)
        b = std::uint8_t(random());
    return bytes;
}

// The file's contents; empty when it cannot be read.
inline brelvaro::device::Bytes hostFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return brelvaro::device::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
