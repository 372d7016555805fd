/*
 * Turns the outcome of a volume check into German text that starts with "ok" or "FEHLER", and
 * offers two helpers that get a message out of an exception and cut UTF-8 text without splitting a
 * character.
 */
#include "extension/fskit/CheckReport.h"

#include <algorithm>

#include "extension/device/NTFSError.h"

namespace brelvaro::fskit {

namespace CheckReport {
std::string summary(const check::CheckResult& result)
{
    return "Ordner: " + std::to_string(result.directories) + ", Dateien: " + std::to_string(result.files);
}

std::string resultText(const check::CheckResult& result)
{
    if (result.problems.empty())
        return "ok\n" + summary(result);
    std::string text = "FEHLER: " + std::to_string(result.problems.size()) + " gefunden\n" + summary(result) + "\n";
    // With 120 problems the first line says 120 and 50 of them follow. Line breaks go between
    // problems only, so the text ends without one.
    const std::size_t shown = std::min(result.problems.size(), shownProblems);
    for (std::size_t index = 0; index < shown; ++index) {
        if (index > 0)
            text += "\n";
        text += result.problems[index];
    }
    return text;
}

std::string failureText(const std::string& description)
{
    return "FEHLER: Prüfung nicht möglich (" + description + ")";
}
} // namespace CheckReport

// The pointer must hold an exception, as rethrowing a null one is undefined.
std::string errorDescription(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const device::NTFSError& ntfs) {
        return ntfs.description();
    } catch (const std::exception& other) {
        return other.what();
    } catch (...) {
        return "Unbekannter Fehler";
    }
}

// For "Grüße" and a count of 3 the cut falls after 4 bytes, since "ü" takes two, and gives "Grü".
// Shorter text comes back whole.
std::string firstCharacters(const std::string& text, std::size_t count)
{
    std::size_t at = 0;
    for (std::size_t characters = 0; at < text.size() && characters < count; ++characters) {
        ++at;
        // Continuation bytes belong to the character before them.
        while (at < text.size() && (std::uint8_t(text[at]) & 0xC0) == 0x80)
            ++at;
    }
    return text.substr(0, at);
}

} // namespace brelvaro::fskit
