/*
 * Runs PkexecAdminSession against a scripted pkexec and the companion built for the tests, with
 * shell scripts in place of the real tools. A request passes from the session through the fake
 * pkexec to the companion, which runs the tool and sends back its status and output. The process
 * IDs that the fake records show how many companions were started and whether they have ended. The
 * last test leaves the session out and speaks the protocol to the companion over a socket pair.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/platform/AdminProtocol.h"
#include "app/platform/PkexecAdminSession.h"

using namespace brelvaro::platform;

namespace {

// Closing comes before the script is used: it flushes the text, and Linux refuses to execute a
// file that is still open for writing. A failed ASSERT leaves only this helper, while the calling
// test goes on.
void writeScript(const QString& path, const QByteArray& body)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("#!/bin/sh\n" + body);
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                        | QFileDevice::ReadOther | QFileDevice::ExeOther);
}

// A folder put first in the command paths, with a pkexec that records each
// start and then behaves as the test says, and the companion built for the
// tests, which finds its known tools in BRELVARO_ADMIN_TEST_TOOLS.
class FakePkexec {
public:
    // The shell writes its own process ID before it runs the behaviour. With exec "$@" the
    // companion takes over that same process, so the recorded number is then the companion's. The
    // link puts the test companion under the name brelvaro-admin in the folder that is searched
    // first.
    explicit FakePkexec(const QByteArray& behaviour)
    {
        QFile::link(QStringLiteral(BRELVARO_ADMIN_TESTING), m_folder.filePath(QStringLiteral("brelvaro-admin")));
        writeScript(m_folder.filePath(QStringLiteral("pkexec")),
                    "echo $$ >> '" + starts().toUtf8() + "'\n" + behaviour + "\n");
        m_paths.putFirst(m_folder.path());
    }
    const CommandPaths& paths() const { return m_paths; }
    QString starts() const { return m_folder.filePath(QStringLiteral("starts")); }
    QList<QByteArray> startPids() const
    {
        // The file comes into being with the first start, so a missing one means that pkexec never
        // ran. Trimming drops the last newline, which would otherwise add an empty entry:
        // "12\n13\n" gives two.
        QFile file(starts());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll().trimmed().split('\n');
    }
    QString folder() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
    CommandPaths m_paths;
};

// A stand-in for one of the companion's known tools.
void putTool(const char* name, const QByteArray& body)
{
    // The folder is fixed at compile time and is not cleared between tests. A tool stays there
    // until another call with the same name overwrites it.
    QDir().mkpath(QStringLiteral(BRELVARO_ADMIN_TEST_TOOLS));
    writeScript(QStringLiteral(BRELVARO_ADMIN_TEST_TOOLS "/") + QString::fromLatin1(name), body);
}

// True for a process that is gone or is a zombie nobody has reaped yet. The state letter follows
// the program name, which stands in parentheses and may itself hold spaces or a ')', hence the
// search from the end: in "17 (a) b) Z 1" the last ')' is followed by a space and then Z.
bool ended(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return true;
    std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// Polls for about five seconds at most, 500 rounds of 10 ms, then looks one last time.
bool endsSoon(pid_t pid)
{
    for (int attempt = 0; attempt < 500 && !ended(pid); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ended(pid);
}

} // namespace

TEST(AdminSession, tellsADismissedDialogADenialAndACommandThatExits126Apart)
{
    // The tool marks the end of each argument with '|', so a split or altered argument would show.
    // It exits with 126, the same status the fake pkexec uses for a dismissed dialog, so the
    // status alone cannot tell the two apart.
    putTool("kelmscan", "printf '%s|' \"$@\"; exit 126\n");
    struct Case {
        const char* pkexec;
        AdminResult::Access access;
        int status;
        QByteArray data;
    } cases[] = {
        // What pkexec prints is never looked at: these texts say the opposite.
        {"echo 'Not authorized' >&2; exit 126", AdminResult::Access::dismissed, 126, ""},
        {"echo 'Request dismissed' >&2; exit 127", AdminResult::Access::denied, 127,
         "Dafür sind Administratorrechte nötig."},
        {"exit 1", AdminResult::Access::failed, 1,
         "Die Administratorrechte konnten nicht eingeholt werden (pkexec: Code 1)."},
        {"exec \"$@\"", AdminResult::Access::granted, 126, "check|/dev/x y'\"\nz|"},
    };
    // Each case gets a fresh folder and session, so no companion or recorded start carries over.
    for (const Case& c : cases) {
        FakePkexec pkexec(c.pkexec);
        PkexecAdminSession session(pkexec.paths(), false);
        AdminResult result = session.run({QStringLiteral("kelmscan"), QStringLiteral("check"),
                                          QStringLiteral("/dev/x y'\"\nz")});
        EXPECT_EQ(int(result.access), int(c.access)) << c.pkexec;
        EXPECT_EQ(result.result.status, c.status) << c.pkexec;
        EXPECT_EQ(result.result.data, c.data) << c.pkexec;
    }
}

TEST(AdminSession, startsOneCompanionPerSessionThatEndsWithTheSession)
{
    putTool("brelvaro-diskutil", "echo \"diskutil $*\"\n");
    FakePkexec pkexec("exec \"$@\"");
    // Kept outside the block, because the process is examined again after the session has been
    // destroyed.
    pid_t companion = 0;
    {
        PkexecAdminSession session(pkexec.paths(), false);
        for (const char* verb : {"eraseDisk", "mount", "handoff"}) {
            AdminResult result = session.run({QStringLiteral("brelvaro-diskutil"), QString::fromLatin1(verb)});
            EXPECT_EQ(int(result.access), int(AdminResult::Access::granted));
            EXPECT_EQ(result.result, (ShellResult{0, "diskutil " + QByteArray(verb) + "\n"}));
        }
        // Three requests have been answered by now, yet pkexec may have been started only once.
        ASSERT_EQ(pkexec.startPids().size(), 1);
        companion = pid_t(pkexec.startPids().front().toLongLong());
        // Without this check, a companion that had already left by itself would also pass the test
        // after the block.
        EXPECT_FALSE(ended(companion));
    }
    EXPECT_TRUE(endsSoon(companion));
}

TEST(AdminSession, aCompanionThatLeftWhenIdleIsReplacedAtTheNextRequest)
{
    // The companion built for the tests leaves after 1.5 idle seconds.
    putTool("umount", "echo \"umount $*\"\n");
    FakePkexec pkexec("exec \"$@\"");
    PkexecAdminSession session(pkexec.paths(), false);
    EXPECT_EQ(session.run({QStringLiteral("umount"), QStringLiteral("/media/a")}).result,
              (ShellResult{0, "umount /media/a\n"}));
    ASSERT_EQ(pkexec.startPids().size(), 1);
    // The second request has to wait until the first companion is gone, or that one could still
    // answer it. The wait of up to five seconds leaves ample room for the idle time.
    EXPECT_TRUE(endsSoon(pid_t(pkexec.startPids().front().toLongLong())));
    AdminResult again = session.run({QStringLiteral("umount"), QStringLiteral("/media/b")});
    EXPECT_EQ(int(again.access), int(AdminResult::Access::granted));
    EXPECT_EQ(again.result, (ShellResult{0, "umount /media/b\n"}));
    EXPECT_EQ(pkexec.startPids().size(), 2);
}

TEST(AdminSession, refusesCommandsOutsideItsToolsWithoutStartingAnything)
{
    FakePkexec pkexec("exec \"$@\"");
    PkexecAdminSession session(pkexec.paths(), false);
    // The refusal has to come before pkexec is started: the status is -1, not one from a process,
    // and the file of starts is never created.
    AdminResult result = session.run({QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("id")});
    EXPECT_EQ(int(result.access), int(AdminResult::Access::failed));
    EXPECT_EQ(result.result.status, -1);
    EXPECT_TRUE(pkexec.startPids().isEmpty());
}

TEST(AdminSession, runsCommandsDirectlyWhenTheAppIsRoot)
{
    // This pkexec would report a dismissed dialog if it were asked, so a granted result shows that
    // it was passed over. findmnt is found because the fake's folder comes first in the command
    // paths.
    FakePkexec pkexec("exit 126");
    writeScript(pkexec.folder() + QStringLiteral("/findmnt"), "echo \"direkt $*\"\n");
    PkexecAdminSession session(pkexec.paths(), true);
    AdminResult result = session.run({QStringLiteral("findmnt"), QStringLiteral("-J")});
    EXPECT_EQ(int(result.access), int(AdminResult::Access::granted));
    EXPECT_EQ(result.result, (ShellResult{0, "direkt -J\n"}));
    EXPECT_TRUE(pkexec.startPids().isEmpty());
}

// Talks to the companion without a session in between, so the refusal tested here is the
// companion's own and does not lean on the check in PkexecAdminSession.
TEST(AdminCompanion, runsNoProgramOutsideItsKnownTools)
{
    QTemporaryDir folder;
    const std::string witness = folder.filePath(QStringLiteral("ran")).toStdString();
    int sockets[2];
    // Close-on-exec keeps both original descriptors out of the companion, while the copies that
    // dup2 makes on 0 and 1 stay open. If the companion inherited sockets[0], closing it here
    // would not bring its input to an end.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, sockets[1], 0);
    posix_spawn_file_actions_adddup2(&actions, sockets[1], 1);
    char* argv[] = {const_cast<char*>(BRELVARO_ADMIN_TESTING), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(sockets[1]);

    std::string heard;
    char buffer[4096];
    // Reads until at least the given number of bytes has been collected; one read may bring more.
    // It returns false when the companion closes its end or the read fails.
    auto hear = [&](std::size_t bytes) {
        while (heard.size() < bytes) {
            ssize_t got = ::read(sockets[0], buffer, sizeof buffer);
            if (got <= 0)
                return false;
            heard.append(buffer, std::size_t(got));
        }
        return true;
    };
    // The greeting comes unasked, before any request, and has to be taken out of the buffer so
    // that the first reply header starts at its beginning.
    ASSERT_TRUE(hear(AdminProtocol::greeting.size()));
    EXPECT_EQ(heard, AdminProtocol::greeting);
    heard.clear();
    // An absolute path, a bare name, a relative path and one that begins with a known tool's name
    // all have to be refused.
    for (const char* program : {"/bin/sh", "sh", "../../bin/sh", "kelmscan/../sh"}) {
        std::string request = AdminProtocol::encodeRequest({program, "-c", "touch " + witness});
        ASSERT_EQ(::write(sockets[0], request.data(), request.size()), ssize_t(request.size()));
        std::size_t end;
        // Asking for one byte more than is there waits for any further data, until the header's
        // newline has arrived.
        while ((end = heard.find('\n')) == std::string::npos)
            ASSERT_TRUE(hear(heard.size() + 1));
        auto reply = AdminProtocol::decodeReplyHeader(std::string_view(heard).substr(0, end));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 127) << program;
        // The reply is the header, its newline and the output: with "127 20" the newline is at
        // index 6, so 6 + 1 + 20 = 27 bytes are awaited. Reading them all lets the next round
        // start with an empty buffer.
        ASSERT_TRUE(hear(end + 1 + reply->outputBytes));
        heard.clear();
    }
    EXPECT_FALSE(QFile::exists(QString::fromStdString(witness)));
    ::close(sockets[0]);
    int status = -1;
    // The socket is closed before this wait, so the companion meets the end of its input, on which
    // it is expected to exit with 0.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
