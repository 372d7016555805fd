#pragma once
// Property lists as the platform reads and writes them, reduced to what the
// hand-off files hold: one dictionary of plain values. Reading takes every
// form the platform knows (XML and binary); writing makes XML.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace brelvaro::framework {

// A value of a kind the hand-off files never use (array, data, date, nested
// dictionary); kept so that a reader sees the key is there.
struct PropertyOther {
    bool operator==(const PropertyOther&) const = default;
};
using PropertyValue = std::variant<std::string, double, std::uint64_t, bool, PropertyOther>;
using PropertyDictionary = std::map<std::string, PropertyValue>;

// The dictionary a property list holds at its top; none when the bytes are
// no property list or hold something other than a dictionary.
std::optional<PropertyDictionary> propertyListDictionary(std::span<const std::uint8_t> bytes);

// The dictionary as an XML property list of version 1.0.
std::string xmlPropertyList(const PropertyDictionary& dictionary);

} // namespace brelvaro::framework
