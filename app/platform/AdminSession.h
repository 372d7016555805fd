#pragma once
// Runs commands with administrator rights. Whether authentication is needed
// and how often is the session's business: a session asks at most once for
// as long as it stays in use. A request is an argument vector whose first
// element names one of the tools allowed with administrator rights
// ("brelvaro-diskutil", "kelmscan", "umount", "findmnt"); anything else is
// refused. Blocking: call it off the UI thread; calls are taken one at a time.
#include <QStringList>

#include "app/platform/ShellResult.h"

namespace brelvaro::platform {

struct AdminResult {
    enum class Access {
        granted,   // the command ran; result is its outcome, whatever its status
        dismissed, // the user closed the authentication dialog
        denied,    // authentication failed or is not allowed for this user
        failed,    // the rights could not be obtained; result says why
    };
    Access access = Access::failed;
    ShellResult result; // for access other than granted: status -1 or pkexec's, and a German reason

    bool operator==(const AdminResult&) const = default;
};

class AdminSession {
public:
    virtual ~AdminSession() = default;
    virtual AdminResult run(const QStringList& argv) = 0;
};

} // namespace brelvaro::platform
