#pragma once
// A name as the kernel hands it over: bytes, which need not be valid text.
#include <optional>
#include <string>
#include <string_view>

namespace brelvaro::framework {

class FSFileName {
public:
    FSFileName() = default;
    explicit FSFileName(std::string bytes) : m_bytes(std::move(bytes)) {}

    const std::string& data() const { return m_bytes; }
    // The name as UTF-8 text, or none when the bytes are not well-formed UTF-8.
    std::optional<std::string> string() const;
    bool operator==(const FSFileName&) const = default;

private:
    std::string m_bytes;
};

} // namespace brelvaro::framework
