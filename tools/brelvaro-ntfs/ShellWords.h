#pragma once
// Splitting one line of batch into words the way a shell splits simple
// command lines: blanks separate, '...' keeps everything literally, "..."
// keeps everything but \" and \\, and a backslash outside quotes takes the
// next character as it is. No variables, globs or comments inside a line.
#include <string>
#include <string_view>
#include <vector>

namespace brelvaro::ntfscli {

// Throws UsageError for an open quote or a backslash at the end of the line.
std::vector<std::string> splitShellWords(std::string_view line);

} // namespace brelvaro::ntfscli
