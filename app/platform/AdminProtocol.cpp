/*
 * Encodes a command's arguments as one line of text and decodes it again, and does the same for a
 * reply header of status and byte count. Blanks separate arguments and a newline ends the line, so
 * these and other special bytes are percent-encoded inside an argument. The decoders expect the
 * line without its newline and refuse malformed input as a whole instead of repairing it.
 */
#include "app/platform/AdminProtocol.h"

#include <charconv>

namespace brelvaro::platform {

namespace {

// Encoder and decoder share this set, so a byte the encoder would have escaped is refused when it
// arrives bare.
bool passesUnencoded(unsigned char byte)
{
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
        || byte == '-' || byte == '_' || byte == '.' || byte == '/' || byte == '~';
}

int hexValue(char digit)
{
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    return -1;
}

std::optional<std::string> decodeArgument(std::string_view encoded)
{
    std::string argument;
    for (std::size_t at = 0; at < encoded.size(); ++at) {
        char byte = encoded[at];
        if (byte != '%') {
            if (!passesUnencoded((unsigned char)byte))
                return std::nullopt;
            argument.push_back(byte);
            continue;
        }
        // Both hex digits must lie within the argument: "%4" is refused, while "%41" gives 4 * 16
        // + 1 = 65, the letter A.
        if (at + 2 >= encoded.size())
            return std::nullopt;
        int high = hexValue(encoded[at + 1]);
        int low = hexValue(encoded[at + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        argument.push_back(char(high * 16 + low));
        at += 2;
    }
    return argument;
}

template<typename Number>
std::optional<Number> decimal(std::string_view text)
{
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole text, so "12x" is refused, as are empty text and values too
    // large for the type.
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

} // namespace

// The arguments umount, "/mnt/A B" and an empty one become "umount /mnt/A%20B %-" and a newline.
std::string AdminProtocol::encodeRequest(const std::vector<std::string>& argv)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string line;
    for (std::size_t index = 0; index < argv.size(); ++index) {
        if (index > 0)
            line.push_back(' ');
        // An empty argument is written "%-", which no encoded text contains.
        if (argv[index].empty()) {
            line += "%-";
            continue;
        }
        // Unsigned, so that bytes from 128 up give valid digit indexes: 0xC3 splits into 12 and 3
        // and is written %C3.
        for (unsigned char byte : argv[index]) {
            if (passesUnencoded(byte)) {
                line.push_back(char(byte));
            } else {
                line.push_back('%');
                line.push_back(digits[byte >> 4]);
                line.push_back(digits[byte & 15]);
            }
        }
    }
    line.push_back('\n');
    return line;
}

std::optional<std::vector<std::string>> AdminProtocol::decodeRequest(std::string_view line)
{
    std::vector<std::string> argv;
    std::size_t start = 0;
    // The comparison includes the end of the line, so a trailing blank leaves one more, empty
    // piece. That is refused like a double blank or an empty line, because an empty argument has
    // to be written "%-".
    while (start <= line.size()) {
        std::size_t end = line.find(' ', start);
        if (end == std::string_view::npos)
            end = line.size();
        std::string_view encoded = line.substr(start, end - start);
        if (encoded == "%-") {
            argv.emplace_back();
        } else {
            if (encoded.empty())
                return std::nullopt;
            std::optional<std::string> argument = decodeArgument(encoded);
            if (!argument)
                return std::nullopt;
            argv.push_back(std::move(*argument));
        }
        start = end + 1;
    }
    // The first argument names the program and must not be empty, even if written as "%-".
    if (argv.empty() || argv.front().empty())
        return std::nullopt;
    return argv;
}

std::string AdminProtocol::encodeReplyHeader(int status, std::size_t outputBytes)
{
    return std::to_string(status) + ' ' + std::to_string(outputBytes) + '\n';
}

// Splits at the first blank; a second one ends up in the byte count and makes it invalid. "1 20"
// gives status 1 and 20 bytes.
std::optional<AdminProtocol::ReplyHeader> AdminProtocol::decodeReplyHeader(std::string_view line)
{
    std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos)
        return std::nullopt;
    std::optional<int> status = decimal<int>(line.substr(0, blank));
    std::optional<std::size_t> outputBytes = decimal<std::size_t>(line.substr(blank + 1));
    if (!status || !outputBytes)
        return std::nullopt;
    return ReplyHeader{*status, *outputBytes};
}

} // namespace brelvaro::platform
