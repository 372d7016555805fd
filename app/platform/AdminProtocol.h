#pragma once
// What the app and its administrator companion say to each other over their
// private socket. Shared by both sides, so it uses only the C++ library.
//
//   companion, once started:  "brelvaro-admin bereit\n"
//   app, per command:         one line: the argument vector, each argument
//                             percent-encoded, separated by single blanks
//   companion, per command:   "<status> <byte count>\n" and that many bytes
//                             of merged output
//
// A line carries an argument vector, never a shell command: no argument is
// ever interpreted, and a blank, quote or line feed inside one is just a byte.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brelvaro::platform {

class AdminProtocol {
public:
    static constexpr std::string_view greeting = "brelvaro-admin bereit\n";
    // Longer requests are refused unread; real ones are a few hundred bytes.
    static constexpr std::size_t maximumRequestBytes = 64 * 1024;

    static std::string encodeRequest(const std::vector<std::string>& argv);
    // None for a malformed line (bad escape, empty vector). The line without its line feed.
    static std::optional<std::vector<std::string>> decodeRequest(std::string_view line);

    static std::string encodeReplyHeader(int status, std::size_t outputBytes);
    struct ReplyHeader {
        int status = -1;
        std::size_t outputBytes = 0;
    };
    static std::optional<ReplyHeader> decodeReplyHeader(std::string_view line);
};

} // namespace brelvaro::platform
