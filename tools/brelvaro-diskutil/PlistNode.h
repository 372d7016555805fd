#pragma once
// A property-list value being built for output: a dictionary or an array
// of further values, with libplist underneath. Owns its libplist tree until
// it is handed to a parent, which then owns it.
#include <cstdint>
#include <string>
#include <string_view>

namespace brelvaro::diskutil {

class PlistNode {
public:
    static PlistNode dictionary();
    static PlistNode array();
    ~PlistNode();
    PlistNode(PlistNode&& other) noexcept;
    PlistNode& operator=(PlistNode&& other) noexcept;
    PlistNode(const PlistNode&) = delete;
    PlistNode& operator=(const PlistNode&) = delete;

    // Dictionary entries; a key set again replaces the old value.
    void setText(const std::string& key, std::string_view text);
    void setNumber(const std::string& key, std::uint64_t number);
    void setFlag(const std::string& key, bool flag);
    void setData(const std::string& key, std::string_view bytes);
    void setNode(const std::string& key, PlistNode&& value);
    // Array elements, in order.
    void appendText(std::string_view text);
    void appendNode(PlistNode&& value);

    // An XML property list of version 1.0.
    std::string xml() const;

private:
    explicit PlistNode(void* node) : m_node(node) {}
    void* take();

    void* m_node = nullptr;
};

} // namespace brelvaro::diskutil
