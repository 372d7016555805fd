#pragma once
// A property list as JSON, for comparing the tool's output in tests:
// dictionaries become objects, arrays arrays, data its bytes as a string.
#include <nlohmann/json.hpp>
#include <string>

// Null when the text is no property list.
nlohmann::json plistAsJson(const std::string& xml);
