/*
 * Builds a libplist tree by creating each value and attaching it at once to the node in m_node,
 * which from then on frees it. Child nodes give up their pointer through take(), so a tree has one
 * owner and is freed once. The setters need a dictionary underneath and the append methods an
 * array; a node that was moved from holds null.
 */
#include "tools/brelvaro-diskutil/PlistNode.h"

#include <plist/plist.h>
#include <utility>

namespace brelvaro::diskutil {

PlistNode PlistNode::dictionary() { return PlistNode(plist_new_dict()); }

PlistNode PlistNode::array() { return PlistNode(plist_new_array()); }

PlistNode::~PlistNode()
{
    if (m_node)
        plist_free(static_cast<plist_t>(m_node));
}

PlistNode::PlistNode(PlistNode&& other) noexcept : m_node(std::exchange(other.m_node, nullptr)) {}

PlistNode& PlistNode::operator=(PlistNode&& other) noexcept
{
    // Without this test a self-move would free the tree and then keep the dangling pointer.
    if (this != &other) {
        if (m_node)
            plist_free(static_cast<plist_t>(m_node));
        m_node = std::exchange(other.m_node, nullptr);
    }
    return *this;
}

void* PlistNode::take() { return std::exchange(m_node, nullptr); }

void PlistNode::setText(const std::string& key, std::string_view text)
{
    // The copy supplies the terminating NUL that a string_view need not have; text behind an
    // embedded NUL is lost.
    plist_dict_set_item(static_cast<plist_t>(m_node), key.c_str(), plist_new_string(std::string(text).c_str()));
}

void PlistNode::setNumber(const std::string& key, std::uint64_t number)
{
    plist_dict_set_item(static_cast<plist_t>(m_node), key.c_str(), plist_new_uint(number));
}

void PlistNode::setFlag(const std::string& key, bool flag)
{
    plist_dict_set_item(static_cast<plist_t>(m_node), key.c_str(), plist_new_bool(flag ? 1 : 0));
}

void PlistNode::setData(const std::string& key, std::string_view bytes)
{
    // Passed with its length, so NUL bytes inside the data survive.
    plist_dict_set_item(static_cast<plist_t>(m_node), key.c_str(), plist_new_data(bytes.data(), bytes.size()));
}

void PlistNode::setNode(const std::string& key, PlistNode&& value)
{
    // take() leaves value empty, so its destructor does not free what the dictionary now owns.
    plist_dict_set_item(static_cast<plist_t>(m_node), key.c_str(), static_cast<plist_t>(value.take()));
}

void PlistNode::appendText(std::string_view text)
{
    plist_array_append_item(static_cast<plist_t>(m_node), plist_new_string(std::string(text).c_str()));
}

void PlistNode::appendNode(PlistNode&& value)
{
    plist_array_append_item(static_cast<plist_t>(m_node), static_cast<plist_t>(value.take()));
}

std::string PlistNode::xml() const
{
    char* text = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(static_cast<plist_t>(m_node), &text, &length);
    // Copied before libplist's buffer is freed; if no text was produced the result is empty.
    std::string result = text ? std::string(text, length) : std::string();
    plist_to_xml_free(text);
    return result;
}

} // namespace brelvaro::diskutil
