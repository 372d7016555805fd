// brelvaro-admin: the disk manager's administrator companion. Only pkexec
// starts it (the polkit action org.brelvaro.diskmanager.admin names its
// path), with the app's private socket as standard input and output.
#include <chrono>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include "app/platform/companion/AdminCompanion.h"

int main(int argc, char**)
{
    // pkexec passes the caller's arguments on unchecked; the companion takes none.
    if (argc != 1)
        return 2;
    // A write to an app that quit must end the write, not the companion.
    std::signal(SIGPIPE, SIG_IGN);
    ::umask(022);
    if (::chdir("/") != 0)
        return 1;
    using namespace std::chrono_literals;
#ifdef BRELVARO_ADMIN_TEST_TOOLS
    // The build for the tests leaves sooner, so that a test can watch it go.
    constexpr std::chrono::milliseconds idleLimit = 1500ms;
#else
    // The app stops using a session after four idle minutes, before this
    // limit, so a request never crosses the companion's exit.
    constexpr std::chrono::milliseconds idleLimit = 5min;
#endif
    brelvaro::platform::AdminCompanion companion(STDIN_FILENO, STDOUT_FILENO, idleLimit);
    return companion.serve();
}
