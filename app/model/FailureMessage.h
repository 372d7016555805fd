#pragma once
// The message shown for a command's outcome, or none: none for success and
// for a dismissed authentication dialog; the explanations of a read-only
// remount and of missing rights; otherwise the caller's fallback followed by
// the output.
#include <optional>

#include <QString>

#include "app/platform/ShellResult.h"

namespace brelvaro::model {

class FailureMessage {
public:
    static std::optional<QString> of(const platform::ShellResult& result, const QString& fallback);

    // Markers the writable mount adds to its output.
    static constexpr const char* notChosenMarker = "BRELVARO_NOTCHOSEN";
    static constexpr const char* readOnlyMarker = "BRELVARO_READONLY";
    static constexpr int notChosenStatus = 76;
    static constexpr int readOnlyStatus = 75;
    // The tool's status for "run this again with administrator rights".
    static constexpr int needsAdministratorStatus = 77;
};

} // namespace brelvaro::model
