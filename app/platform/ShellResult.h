#pragma once
// The outcome of one process run: how it ended and everything it wrote.
#include <QByteArray>

namespace brelvaro::platform {

struct ShellResult {
    // The exit status; 128 + the signal's number when a signal ended it (as
    // the shell reports it); -1 when the program could not be started.
    int status = -1;
    // Standard output and standard error as written, interleaved (both go
    // into one pipe); for a failed start, the reason as UTF-8 text.
    QByteArray data;
    // Set only by the administrator path: the user dismissed the
    // authentication dialog, so nothing ran and nothing is to be shown.
    bool cancelled = false;

    bool operator==(const ShellResult&) const = default;
};

} // namespace brelvaro::platform
