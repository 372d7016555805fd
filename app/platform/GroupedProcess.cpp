/*
 * Starts a program with posix_spawn and drives it from one poll loop, which collects the output
 * and steps through the ending: deadline or stop request, SIGTERM, SIGKILL, giving up. A stop
 * request may come from another thread, so its callback only writes a byte to the wake pipe; the
 * loop's own thread sends the signals, and the escalation state needs no lock. The child is reaped
 * after the loop, because its pid has to stay valid as the group id until the last kill.
 */
#include "app/platform/GroupedProcess.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace brelvaro::platform {

namespace {

// Both ends of a pipe, closed on scope exit. Created close-on-exec so that
// a program another thread starts at the same moment never inherits our
// writing end (it would keep the pipe open and the read from ending).
class PipePair {
public:
    explicit PipePair(int flags)
    {
        // On failure both ends become -1, which valid() tests for and closeEnd() skips.
        if (::pipe2(m_fds, O_CLOEXEC | flags) != 0)
            m_fds[0] = m_fds[1] = -1;
    }
    ~PipePair()
    {
        closeReading();
        closeWriting();
    }
    PipePair(const PipePair&) = delete;
    PipePair& operator=(const PipePair&) = delete;

    bool valid() const { return m_fds[0] >= 0; }
    int reading() const { return m_fds[0]; }
    int writing() const { return m_fds[1]; }
    void closeReading() { closeEnd(0); }
    void closeWriting() { closeEnd(1); }

private:
    void closeEnd(int end)
    {
        if (m_fds[end] >= 0)
            ::close(m_fds[end]);
        // Forgetting the number keeps the destructor from closing it again after the system has
        // given it to another file.
        m_fds[end] = -1;
    }
    int m_fds[2];
};

// Owns what posix_spawn applies in the child before the program runs: descriptors, process group
// and signal state. It has to live until posix_spawn returns.
class SpawnSetup {
public:
    SpawnSetup(int outputFd)
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        // The duplicates do not carry close-on-exec, so they stay open in the program while the
        // original pipe ends close.
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDERR_FILENO);
        posix_spawnattr_init(&attributes);
        // A group of its own: one kill reaches everything the program starts,
        // and a terminal's Ctrl-C for the app does not reach it.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK
                                                  | POSIX_SPAWN_SETSIGDEF);
        // 0 makes the child's own pid the group id, which is why run() can signal -pid.
        posix_spawnattr_setpgroup(&attributes, 0);
        // The empty set unblocks all signals and the full set below restores default handling;
        // otherwise a SIGTERM blocked or ignored by the caller would stay so in the child.
        sigset_t signals;
        sigemptyset(&signals);
        posix_spawnattr_setsigmask(&attributes, &signals);
        sigfillset(&signals);
        posix_spawnattr_setsigdefault(&attributes, &signals);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// The result ends with the null pointer exec expects and points into texts, which must stay alive
// and unchanged while it is used.
std::vector<char*> pointersTo(const std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (const std::string& text : texts)
        pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// Exit code 3 gives 3; death by SIGTERM (15) gives 143, by SIGKILL (9) 137.
int statusOf(int waitStatus)
{
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return 128 + WTERMSIG(waitStatus);
    return -1;
}

} // namespace

ProcessOutcome GroupedProcess::run(const std::vector<std::string>& argv, std::optional<double> timeoutSeconds,
                                   std::stop_token stop, const std::optional<std::vector<std::string>>& environment)
{
    ProcessOutcome outcome;
    if (argv.empty() || argv.front().empty()) {
        outcome.output = "Kein Programm angegeben";
        return outcome;
    }
    PipePair output(0);
    PipePair wake(O_NONBLOCK);
    if (!output.valid() || !wake.valid()) {
        outcome.output = argv.front() + ": " + std::strerror(errno);
        return outcome;
    }

    std::vector<char*> arguments = pointersTo(argv);
    std::vector<char*> variables;
    if (environment)
        variables = pointersTo(*environment);
    pid_t pid = -1;
    int error;
    {
        SpawnSetup setup(output.writing());
        error = ::posix_spawn(&pid, argv.front().c_str(), &setup.actions, &setup.attributes, arguments.data(),
                              environment ? variables.data() : environ);
    }
    // Our own copy of the writing end has to go before reading starts: while it is open, read()
    // would never report the end of the output.
    output.closeWriting();
    if (error != 0) {
        outcome.output = argv.front() + ": " + std::strerror(error);
        return outcome;
    }

    using Clock = std::chrono::steady_clock;
    auto after = [](double seconds) {
        return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    };
    bool terminated = false;
    bool killed = false;
    std::optional<Clock::time_point> escalation; // SIGKILL, then the end of reading
    auto terminate = [&] {
        // The group id is the child's pid, which stays reserved until we reap it below.
        if (!terminated) {
            ::kill(-pid, SIGTERM);
            escalation = after(killAfterSeconds);
        }
        terminated = true;
    };
    // Declared after wake and so destroyed before it; the destructor waits for a callback running
    // on another thread, which keeps fd open during the write. If the stop was requested earlier,
    // the callback runs right here and the first poll finds the byte.
    std::stop_callback onStop(stop, [fd = wake.writing()] {
        char byte = 1;
        [[maybe_unused]] ssize_t written = ::write(fd, &byte, 1);
    });
    // A negative limit counts as 0, which sends SIGTERM on the first pass.
    std::optional<Clock::time_point> deadline;
    if (timeoutSeconds)
        deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(std::max(0.0, *timeoutSeconds)));

    char buffer[65536];
    for (;;) {
        int waitMilliseconds = -1;
        if (deadline && !terminated) {
            // Rounded up below: 0.4 ms left waits 1 ms, whereas 0 would spin through poll until
            // the deadline.
            auto remaining = std::chrono::duration<double, std::milli>(*deadline - Clock::now()).count();
            if (remaining <= 0)
                terminate();
            else
                waitMilliseconds = int(std::ceil(remaining));
        }
        // Also entered in the pass that called terminate(), so the wait then follows the
        // escalation. With a 10 s limit and a pipe that stays open: SIGTERM at 10 s, SIGKILL at 12
        // s, end of reading at 13 s.
        if (escalation) {
            auto remaining = std::chrono::duration<double, std::milli>(*escalation - Clock::now()).count();
            if (remaining <= 0 && killed)
                break; // whatever still holds the pipe has left the group
            if (remaining <= 0) {
                ::kill(-pid, SIGKILL);
                killed = true;
                escalation = after(abandonAfterSeconds);
                remaining = abandonAfterSeconds * 1000;
            }
            waitMilliseconds = int(std::ceil(remaining));
        }
        // poll ignores a descriptor of -1. The wake byte is never read, so after termination it
        // would otherwise make every poll return at once.
        pollfd watched[2] = {{output.reading(), POLLIN, 0}, {terminated ? -1 : wake.reading(), POLLIN, 0}};
        if (::poll(watched, 2, waitMilliseconds) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (watched[1].revents & POLLIN)
            terminate();
        // POLLHUP can come without POLLIN once all writers have closed; read() then returns 0 and
        // ends the loop.
        if (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t got = ::read(output.reading(), buffer, sizeof buffer);
            if (got > 0)
                outcome.output.append(buffer, std::size_t(got));
            else if (got == 0 || (errno != EINTR && errno != EAGAIN))
                break;
        }
    }

    int waitStatus = 0;
    // An interrupted wait is repeated; on another error the status stays -1 and the output
    // collected so far is returned.
    while (::waitpid(pid, &waitStatus, 0) < 0) {
        if (errno != EINTR)
            return outcome;
    }
    outcome.status = statusOf(waitStatus);
    return outcome;
}

} // namespace brelvaro::platform
