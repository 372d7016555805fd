/*
 * Converts between property list bytes and a PropertyDictionary through a libplist node tree.
 * Reading copies values out of the tree through valueOf; writing builds a tree through nodeOf and
 * prints it. In both directions a Plist owns the root and frees the tree on return.
 */
#include "platform/fskit/PropertyList.h"

#include <cstdlib>
#include <limits>
#include <memory>
#include <plist/plist.h>

namespace brelvaro::framework {

namespace {
struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using Plist = std::unique_ptr<void, PlistFree>;

// libplist hands out strings the caller frees with free().
std::string takeString(char* text)
{
    std::string value = text ? text : "";
    std::free(text);
    return value;
}

// Copies the value out, so the result outlives the tree; the node stays the tree's.
PropertyValue valueOf(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
        char* text = nullptr;
        plist_get_string_val(node, &text);
        return takeString(text);
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    case PLIST_UINT: {
        std::uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return value;
    }
    case PLIST_BOOLEAN: {
        std::uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return value != 0;
    }
    default:
        return PropertyOther{};
    }
}

// Returns a new node the caller must own or hand to a tree. A PropertyOther becomes an empty
// dictionary, so its original content does not survive reading and writing back.
plist_t nodeOf(const PropertyValue& value)
{
    struct Make {
        plist_t operator()(const std::string& text) const { return plist_new_string(text.c_str()); }
        plist_t operator()(double number) const { return plist_new_real(number); }
        plist_t operator()(std::uint64_t number) const { return plist_new_uint(number); }
        plist_t operator()(bool flag) const { return plist_new_bool(flag ? 1 : 0); }
        plist_t operator()(const PropertyOther&) const { return plist_new_dict(); }
    };
    return std::visit(Make{}, value);
}
} // namespace

std::optional<PropertyDictionary> propertyListDictionary(std::span<const std::uint8_t> bytes)
{
    // The parser takes a 32-bit length, so a larger size would be cut by the cast below.
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    plist_t parsed = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(bytes.data()), std::uint32_t(bytes.size()), &parsed);
    // Parsed bytes that gave no tree leave this null, which the next test turns into no result.
    Plist root(parsed);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return std::nullopt;

    PropertyDictionary dictionary;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(root.get(), &iterator);
    for (;;) {
        char* key = nullptr;
        plist_t node = nullptr;
        plist_dict_next_item(root.get(), iterator, &key, &node);
        // A null node marks the end of the dictionary.
        if (!node) {
            std::free(key);
            break;
        }
        std::string name = takeString(key);
        // The node is borrowed from root and must not be freed here; emplace keeps the first value
        // if a key repeats.
        dictionary.emplace(std::move(name), valueOf(node));
    }
    std::free(iterator);
    return dictionary;
}

std::string xmlPropertyList(const PropertyDictionary& dictionary)
{
    Plist root(plist_new_dict());
    // The tree takes over each new node, so freeing root frees them too.
    for (const auto& [key, value] : dictionary)
        plist_dict_set_item(root.get(), key.c_str(), nodeOf(value));
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    std::string text = xml ? std::string(xml, length) : std::string();
    plist_to_xml_free(xml);
    return text;
}

} // namespace brelvaro::framework
