/*
 * Runs one administrator command at a time, either directly as root or through a companion process
 * started by pkexec and kept between requests. A request passes a check against the known
 * commands, obtains a usable companion, is written to its socket as one encoded line, and is
 * answered by a header line followed by that header's number of output bytes. The socket, the
 * process id, the time of the last answer and the buffer of bytes read ahead change together under
 * the mutex that run holds. A broken exchange ends the companion, and the next request starts a
 * new one.
 */
#include "app/platform/PkexecAdminSession.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <QFileInfo>

#include "app/platform/AdminProtocol.h"
#include "app/platform/GroupedProcess.h"
#include "app/platform/companion/KnownCommands.h"

extern char** environ;

namespace brelvaro::platform {

namespace {

// pkexec's own exit statuses (pkexec(1)).
constexpr int pkexecDismissed = 126;
constexpr int pkexecNotAuthorized = 127;

// Access tells how the rights question ended and status the process status; the reason takes the
// place of output, as UTF-8.
AdminResult failure(AdminResult::Access access, int status, const QString& reason)
{
    return AdminResult{access, ShellResult{status, reason.toUtf8()}};
}

AdminResult notStarted(const QString& reason)
{
    return failure(AdminResult::Access::failed, -1, reason);
}

// Turns a waitpid status into the shell's convention: exit code 3 gives 3, death by signal 9 gives
// 128 + 9 = 137.
int statusOf(int waitStatus)
{
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return 128 + WTERMSIG(waitStatus);
    return -1;
}

// Without SIGPIPE: a companion that is gone makes the send fail, not the app.
bool sendAll(int socket, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A stream socket may take only part of the bytes: if 6 of 10 are sent, the next round
        // starts at offset 6 with 4 left.
        ssize_t sent = ::send(socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        done += std::size_t(sent);
    }
    return true;
}

} // namespace

PkexecAdminSession::PkexecAdminSession(CommandPaths paths)
    : PkexecAdminSession(std::move(paths), ::geteuid() == 0)
{
}

// Lets the caller decide whether commands run directly, independent of the process's effective
// user.
PkexecAdminSession::PkexecAdminSession(CommandPaths paths, bool runsAsRoot)
    : m_paths(std::move(paths))
    , m_runsAsRoot(runsAsRoot)
{
}

PkexecAdminSession::~PkexecAdminSession()
{
    stopCompanion();
}

AdminResult PkexecAdminSession::run(const QStringList& argv)
{
    // Held for the whole exchange, because replies carry nothing here that would match them to a
    // request; a second caller waits until the first has its answer.
    std::lock_guard lock(m_mutex);
    const std::string name = argv.isEmpty() ? std::string() : argv.front().toStdString();
    // The name is checked before either path is chosen, so the root path accepts no more commands
    // than the companion path.
    if (!KnownCommands::pathOf(name))
        return notStarted(QStringLiteral("Mit Administratorrechten läuft nur ein Werkzeug von Brelvaro, nicht „")
                          + QString::fromStdString(name) + QStringLiteral("“."));
    if (m_runsAsRoot)
        return runDirectly(m_paths.find(argv.front()).toStdString(), argv);

    if (std::optional<AdminResult> refusal = ensureCompanion())
        return *refusal;
    std::vector<std::string> request;
    for (const QString& argument : argv)
        request.push_back(argument.toStdString());
    std::string line = AdminProtocol::encodeRequest(request);
    bool sent = sendAll(m_socket, line);
    std::string header;
    std::optional<AdminProtocol::ReplyHeader> reply;
    // The header must be read first, since it holds the length that readBytes needs; after a
    // failed send, reply stays empty and leads to the same error.
    if (sent && readLine(header) == Read::done)
        reply = AdminProtocol::decodeReplyHeader(header);
    std::string output;
    if (!reply || readBytes(reply->outputBytes, output) != Read::done) {
        // After a broken reply the position in the stream is unknown, and leftover bytes would be
        // taken for the next answer, so the connection is dropped.
        stopCompanion();
        return notStarted(QStringLiteral("Der Helfer mit Administratorrechten hat nicht geantwortet."));
    }
    m_lastAnswer = std::chrono::steady_clock::now();
    // Granted speaks only of the rights: a command that ran and failed also arrives here, with its
    // own status.
    return AdminResult{AdminResult::Access::granted, ShellResult{reply->status, QByteArray::fromStdString(output)}};
}

AdminResult PkexecAdminSession::runDirectly(const std::string& program, const QStringList& argv)
{
    // The resolved program path replaces argv[0], so copying the arguments starts at index 1.
    std::vector<std::string> vector{program};
    for (qsizetype index = 1; index < argv.size(); ++index)
        vector.push_back(argv[index].toStdString());
    ProcessOutcome outcome = GroupedProcess::run(vector);
    return AdminResult{AdminResult::Access::granted,
                       ShellResult{outcome.status, QByteArray::fromStdString(outcome.output)}};
}

// Reuses the running companion or replaces it; an empty result means m_socket is ready for a
// request.
std::optional<AdminResult> PkexecAdminSession::ensureCompanion()
{
    if (m_socket >= 0 && companionUsable())
        return std::nullopt;
    stopCompanion();
    return startCompanion();
}

bool PkexecAdminSession::companionUsable()
{
    // Counted from the last answer, or from the greeting if there was none yet; at exactly four
    // minutes the companion is already replaced.
    if (std::chrono::steady_clock::now() - m_lastAnswer >= reuseLimit)
        return false;
    // Between requests the companion says nothing: anything readable is its end.
    pollfd watched{m_socket, POLLIN, 0};
    // A zero timeout makes this a mere look: 0 means silent and still connected, while data, a
    // hang-up or a poll error all count as unusable.
    return ::poll(&watched, 1, 0) == 0;
}

std::optional<AdminResult> PkexecAdminSession::startCompanion()
{
    const QString pkexec = m_paths.pkexec();
    const QString companion = m_paths.adminCompanion();
    // Tested before pkexec starts, so a missing helper gets its own message rather than a pkexec
    // status.
    if (!QFileInfo(companion).isExecutable())
        return notStarted(QStringLiteral("Der Helfer für Administratorrechte fehlt: ") + companion);

    int sockets[2];
    // Both ends close on exec; only the copies that dup2 makes as standard input and output
    // survive into the child.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        return notStarted(QString::fromLocal8Bit(std::strerror(errno)));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, sockets[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, sockets[1], STDOUT_FILENO);
    const std::string pkexecPath = pkexec.toStdString();
    const std::string companionPath = companion.toStdString();
    char* argv[] = {const_cast<char*>(pkexecPath.c_str()), const_cast<char*>(companionPath.c_str()), nullptr};
    // pkexec stays in the app's process group, so that its text agent may
    // read a password from the terminal when no graphical agent runs.
    pid_t pid = -1;
    // posix_spawn returns its error number instead of setting errno. The argv pointers refer to
    // the two strings above, which must live until it returns.
    int error = ::posix_spawn(&pid, pkexecPath.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(sockets[1]);
    if (error != 0) {
        ::close(sockets[0]);
        return notStarted(QStringLiteral("pkexec konnte nicht gestartet werden: ")
                          + QString::fromLocal8Bit(std::strerror(error)));
    }
    m_socket = sockets[0];
    m_companion = pid;
    // Bytes from an earlier companion must not be read as this one's greeting.
    m_pending.clear();

    std::string greeting;
    // Blocks while the user answers the authentication dialog. readLine strips the newline, so it
    // is added back for the comparison.
    if (readLine(greeting) == Read::done && greeting + '\n' == AdminProtocol::greeting) {
        m_lastAnswer = std::chrono::steady_clock::now();
        return std::nullopt;
    }
    // No greeting: pkexec ended before it started the companion, and only its
    // status says why. Text it printed is never looked at.
    ::close(m_socket);
    m_socket = -1;
    int waitStatus = 0;
    // The socket is closed first, so a companion that sent a wrong greeting sees the end of its
    // input and this blocking wait can finish.
    while (::waitpid(m_companion, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    // The process is reaped here; a kept id would make stopCompanion wait for it again.
    m_companion = -1;
    int status = statusOf(waitStatus);
    if (status == pkexecDismissed)
        return failure(AdminResult::Access::dismissed, status, QString());
    if (status == pkexecNotAuthorized)
        return failure(AdminResult::Access::denied, status, QStringLiteral("Dafür sind Administratorrechte nötig."));
    return failure(AdminResult::Access::failed, status,
                   QStringLiteral("Die Administratorrechte konnten nicht eingeholt werden (pkexec: Code ")
                       + QString::number(status) + QStringLiteral(")."));
}

// Can be called in any state, also twice: -1 marks a socket already closed and a process already
// handed over for reaping.
void PkexecAdminSession::stopCompanion()
{
    if (m_socket >= 0) {
        ::close(m_socket);
        m_socket = -1;
    }
    if (m_companion < 0)
        return;
    // The companion leaves at the end of its input, at once unless a command
    // still runs; whatever it takes, it is reaped without blocking the app.
    std::thread([pid = m_companion] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    m_companion = -1;
    m_pending.clear();
}

PkexecAdminSession::Read PkexecAdminSession::readLine(std::string& line)
{
    for (;;) {
        // The buffer is searched before reading, since one read may bring more than a line: from
        // "ab\ncd" the line is "ab" and "cd" stays for the next call.
        std::size_t end = m_pending.find('\n');
        if (end != std::string::npos) {
            line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            return Read::done;
        }
        char buffer[4096];
        ssize_t got = ::read(m_socket, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return Read::closed;
        m_pending.append(buffer, std::size_t(got));
    }
}

// Takes what readLine left in the buffer first and reads only until count is reached; a count of 0
// returns at once with empty bytes.
PkexecAdminSession::Read PkexecAdminSession::readBytes(std::size_t count, std::string& bytes)
{
    while (m_pending.size() < count) {
        char buffer[65536];
        ssize_t got = ::read(m_socket, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // A close in the middle of the output discards the partial answer, as bytes is not set.
        if (got <= 0)
            return Read::closed;
        m_pending.append(buffer, std::size_t(got));
    }
    bytes = m_pending.substr(0, count);
    m_pending.erase(0, count);
    return Read::done;
}

} // namespace brelvaro::platform
