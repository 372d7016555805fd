#pragma once
// Hand-built directory indexes for tests: $FILE_NAME keys, index entries,
// $INDEX_ROOT values and INDX blocks, laid out as NTFS stores them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "extension/device/Bytes.h"

brelvaro::device::Bytes fileNameKey(const std::u16string& name, std::uint64_t parent = 5, std::uint8_t nameSpace = 1,
                  bool directory = false, std::uint64_t size = 0);
brelvaro::device::Bytes indexEntry(std::uint64_t reference, const brelvaro::device::Bytes& key, std::optional<std::uint64_t> child = std::nullopt);
brelvaro::device::Bytes endEntry(std::optional<std::uint64_t> child = std::nullopt);
brelvaro::device::Bytes concat(const std::vector<brelvaro::device::Bytes>& parts);
// The $INDEX_ROOT value holding the given entry bytes.
brelvaro::device::Bytes indexRootValue(std::uint32_t blockSize, const brelvaro::device::Bytes& entries);
// An INDX block (update sequence not yet applied) holding the entry bytes.
brelvaro::device::Bytes indexBlock(std::size_t blockSize, std::uint64_t vcn, const brelvaro::device::Bytes& entries);
