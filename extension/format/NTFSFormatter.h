#pragma once
// Lays down new NTFS volumes. A namespace of operations; nothing is kept
// between calls.
#include <string>
#include <string_view>

namespace NTFSFormatter {

// The label text that a new NTFS volume stores: composed form, without control
// characters and " * / : < > ? \ |, at most 32 UTF-16 units. May be empty.
std::string cleanLabel(std::string_view label);

} // namespace NTFSFormatter
