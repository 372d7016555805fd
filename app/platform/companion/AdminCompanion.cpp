/*
 * Serves one administrator session over a pair of descriptors. serve() sends the greeting, then
 * repeats one cycle: nextLine() yields a request, the decoded command runs to its end, and send()
 * delivers the reply before the next request is looked at. Bytes that arrive beyond a line's end
 * wait in m_pending, so requests sent in one go are answered in their order.
 */
#include "app/platform/companion/AdminCompanion.h"

#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/platform/AdminProtocol.h"
#include "app/platform/GroupedProcess.h"
#include "app/platform/companion/KnownCommands.h"

namespace brelvaro::platform {

namespace {

constexpr const char* passedVariables[] = {"PKEXEC_UID", "LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_MESSAGES"};

} // namespace

AdminCompanion::AdminCompanion(int input, int output, std::chrono::milliseconds idleLimit)
    : m_input(input)
    , m_output(output)
    , m_idleLimit(idleLimit)
{
}

// The return value tells how the session ended: 0 when the input ended, the idle limit passed or a
// reply could not be delivered, 1 when the greeting could not be sent, 2 when a request was too
// long or did not decode.
int AdminCompanion::serve()
{
    if (!send(std::string(AdminProtocol::greeting)))
        return 1;
    const std::vector<std::string> environment = environmentForCommands();
    for (;;) {
        std::string line;
        switch (nextLine(line)) {
        case Next::end:
        case Next::idle:
            return 0;
        case Next::refused:
            return 2;
        case Next::line:
            break;
        }
        std::optional<std::vector<std::string>> argv = AdminProtocol::decodeRequest(line);
        if (!argv)
            return 2;
        ProcessOutcome outcome;
        if (std::optional<std::string> path = KnownCommands::pathOf(argv->front())) {
            argv->front() = *path;
            outcome = GroupedProcess::run(*argv, std::nullopt, {}, environment);
        } else {
            // 127 is the status a shell gives for a command it cannot find. Unlike a line that
            // does not decode, an unknown name gets an ordinary reply and the session goes on.
            outcome.status = 127;
            outcome.output = "Mit Administratorrechten läuft nur ein Werkzeug von Brelvaro, nicht „" + argv->front()
                + "“.\n";
        }
        // The header carries the output's size in bytes, so the output can follow it unescaped,
        // newlines included.
        if (!send(AdminProtocol::encodeReplyHeader(outcome.status, outcome.output.size()) + outcome.output))
            return 0; // the app is gone
    }
}

AdminCompanion::Next AdminCompanion::nextLine(std::string& line)
{
    for (;;) {
        std::size_t end = m_pending.find('\n');
        if (end != std::string::npos) {
            line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            return Next::line;
        }
        // Reached only when no line end is pending, so complete lines waiting in m_pending cannot
        // trip it. It also bounds the buffer to the limit plus one read of 4096 bytes.
        if (m_pending.size() > AdminProtocol::maximumRequestBytes)
            return Next::refused;
        pollfd watched{m_input, POLLIN, 0};
        // Each pass waits the full limit anew, so it measures the silence since the last bytes,
        // not the length of the session.
        int ready = ::poll(&watched, 1, int(m_idleLimit.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            return Next::idle;
        char buffer[4096];
        ssize_t got = ::read(m_input, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the other side closed; an unfinished line left in m_pending is dropped.
        if (got <= 0)
            return Next::end;
        m_pending.append(buffer, std::size_t(got));
    }
}

bool AdminCompanion::send(const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // send() with MSG_NOSIGNAL works on sockets only. For another kind of descriptor, such as
        // a pipe, it fails with ENOTSOCK and write() takes over within the same pass.
        ssize_t written = ::send(m_output, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (written < 0 && errno == ENOTSOCK)
            written = ::write(m_output, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += std::size_t(written);
    }
    return true;
}

std::vector<std::string> AdminCompanion::environmentForCommands() const
{
    std::vector<std::string> environment{"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"};
    for (const char* name : passedVariables) {
        // A variable that is unset is left out, while one set to nothing is passed on as "LANG=".
        if (const char* value = std::getenv(name))
            environment.push_back(std::string(name) + '=' + value);
    }
    return environment;
}

} // namespace brelvaro::platform
