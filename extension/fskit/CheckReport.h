#pragma once
// The texts a check leaves behind: the result file of a check request and
// the lines of the check task. Problems are shown up to a limit; the count
// is always the full one the checker kept.
#include <cstddef>
#include <exception>
#include <string>

#include "extension/check/CheckResult.h"

namespace brelvaro::fskit {

namespace CheckReport {
constexpr std::size_t shownProblems = 50;

// "Ordner: …, Dateien: …"
std::string summary(const check::CheckResult& result);
// The result file's text; no line break at the end.
std::string resultText(const check::CheckResult& result);
// The result file's text when the volume could not be opened or checked.
std::string failureText(const std::string& description);
} // namespace CheckReport

// The German text of an error: an NTFSError's description, else what() says.
std::string errorDescription(const std::exception_ptr& error);
// At most count characters (code points) of UTF-8 text.
std::string firstCharacters(const std::string& text, std::size_t count);

} // namespace brelvaro::fskit
