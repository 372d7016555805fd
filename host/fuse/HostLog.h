#pragma once
// Where the host sends the driver's log: always the system log, and while
// someone watches (foreground, verbose, or a terminal on stderr) stderr as
// well. Until the mount is up the messages are also kept, so that the
// reason for a failed or read-only mount can reach stderr even when nobody
// watches. Echoing stops once the host has daemonised and stderr is gone.
#include <string>
#include <vector>

namespace brelvaro::fusehost {

// Installs the sink for the whole process.
void installHostLog(bool echoToStderr);
bool isEchoingToStderr();
void stopEchoToStderr();
// The messages logged since installHostLog, until the first call of this.
std::vector<std::string> takeCollectedLog();
// The host's own messages, through the same sink as the driver's.
void hostLogError(const std::string& message);
void hostLogInfo(const std::string& message);

} // namespace brelvaro::fusehost
