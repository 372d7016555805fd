/*
 * Parses an XML property list with libplist and copies the tree, node by node, into a JSON value.
 * plistAsJson owns the parsed tree and frees it after the recursive convert has copied every node,
 * so the result keeps no pointer into libplist.
 */
#include "tests/diskutil/PlistJson.h"

#include <cstdlib>
#include <plist/plist.h>

namespace {
nlohmann::json convert(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        nlohmann::json object = nlohmann::json::object();
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            // The key is a copy that has to be freed here, while the value still belongs to the
            // tree. A null value marks the end of the dictionary.
            plist_dict_next_item(node, iterator, &key, &value);
            if (!value) {
                std::free(key);
                break;
            }
            object[key] = convert(value);
            std::free(key);
        }
        std::free(iterator);
        return object;
    }
    case PLIST_ARRAY: {
        nlohmann::json array = nlohmann::json::array();
        for (std::uint32_t index = 0; index < plist_array_get_size(node); ++index)
            array.push_back(convert(plist_array_get_item(node, index)));
        return array;
    }
    case PLIST_STRING: {
        char* text = nullptr;
        plist_get_string_val(node, &text);
        std::string value = text ? text : "";
        std::free(text);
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
    case PLIST_DATA: {
        char* bytes = nullptr;
        std::uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        // Built from pointer and length, so zero bytes inside the data do not cut it short.
        std::string value(bytes ? bytes : "", std::size_t(length));
        std::free(bytes);
        return value;
    }
    // Kinds without a case above, such as dates and reals, become JSON null.
    default:
        return nullptr;
    }
}
} // namespace

nlohmann::json plistAsJson(const std::string& xml)
{
    plist_t root = nullptr;
    plist_from_xml(xml.data(), std::uint32_t(xml.size()), &root);
    if (!root)
        return nullptr;
    nlohmann::json value = convert(root);
    plist_free(root);
    return value;
}
