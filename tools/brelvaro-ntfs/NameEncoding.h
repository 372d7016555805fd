#pragma once
// Names from the host's command line and folders go onto the volume as UTF-16,
// so they must be UTF-8: any other byte would become U+FFFD, and two
// different names would then be one.
#include <optional>
#include <string>

namespace brelvaro::ntfscli {

// Why the name is not UTF-8, naming its first ill-formed byte sequence as
// \xHH escapes and where it starts, e.g. "Bytefolge \xFF an Stelle 3"; none
// when it is.
std::optional<std::string> utf8Fault(const std::string& name);

// The name with every byte of an ill-formed sequence written as \xHH, so
// that the message naming it is itself UTF-8.
std::string printableName(const std::string& name);

// Throws invalidName naming the sequence when the name is not UTF-8.
void requireUTF8(const std::string& name);

} // namespace brelvaro::ntfscli
