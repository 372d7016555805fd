#pragma once
// The warning when a label is stored otherwise than given: cut to what the
// file system holds, or without characters it does not allow.
#include <optional>
#include <string>

// None when kept equals given.
std::optional<std::string> labelChangedWarning(const std::string& given, const std::string& kept);
