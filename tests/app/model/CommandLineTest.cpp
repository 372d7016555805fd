/*
 * Covers how a command line is written for the shell and how the same line is walked program by
 * program for the administrator. The first two tests compare text; the third runs both forms with
 * real scripts that log their arguments and compares the logs and statuses. The last one shows
 * that a dismissed dialog ends the walk instead of counting as an ordinary failure.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/model/CommandForms.h"
#include "app/model/CommandLine.h"
#include "app/platform/LocalCommandRunner.h"
#include "tests/app/support/FakeAdminSession.h"

using namespace brelvaro::model;
using brelvaro::platform::AdminResult;
using brelvaro::platform::LocalCommandRunner;
using brelvaro::platform::ShellResult;

TEST(CommandLine, quotesForTheShell)
{
    // The lone apostrophe shows the scheme best: an empty quoted piece, an escaped apostrophe,
    // then another empty piece. Empty text must still become '' or the argument would vanish.
    // Backslash, $ and backtick need nothing, as single quotes keep them literal.
    struct Case {
        QString text, quoted;
    } cases[] = {
        {"", "''"},
        {"/media/user/Backup 'alt'", "'/media/user/Backup '\\''alt'\\'''"},
        {"a\\b\"c$d`e", "'a\\b\"c$d`e'"},
        {"'", "''\\'''"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommandLine::shellQuoted(c.text), c.quoted) << c.text.toStdString();
}

TEST(CommandLine, writesStatementsChainsAlternativesAndKeptStatus)
{
    using P = CommandLine::Program;
    P a{{CommandLine::quoted("/x/a"), CommandLine::bare("one")}, CommandLine::Output::discarded};
    P b{{CommandLine::bare("/x/b"), CommandLine::quoted("t w")}, CommandLine::Output::merged};
    P c{{CommandLine::bare("/x/c")}};
    // A statement is a chain of groups joined with &&, each group a list of alternatives joined
    // with ||; then come a flag that keeps its status in RC and a status to exit with on failure.
    // A group gets brackets only when it has alternatives, and the kept status adds "exit $RC" at
    // the very end.
    CommandLine line({CommandLine::Statement{{{a, b}, {c}}, false, std::nullopt},
                      CommandLine::Statement{{{c}}, true, std::nullopt},
                      CommandLine::Statement{{{a}}, false, 74}});
    EXPECT_EQ(line.text(), QStringLiteral("('/x/a' one >/dev/null 2>&1 || /x/b 't w' 2>&1) && /x/c; /x/c; RC=$?; "
                                          "'/x/a' one >/dev/null 2>&1 || exit 74; exit $RC"));
}

// The administrator path walks the line program by program; a real shell
// given the written line must see exactly the same argument vectors and
// come to the same status.
TEST(CommandLine, administratorWalkAgreesWithTheShell)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString log = folder.filePath("argv");
    // Writes a script that appends one line per call, its own name and each argument in brackets,
    // and then exits with the given status. The brackets make split or empty arguments visible.
    auto tool = [&](const QString& name, int status) {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$(basename \"$0\")\" >>'%1'\nfor a in \"$@\"; do printf "
                                  "' [%s]' \"$a\" >>'%1'; done\necho >>'%1'\nexit %2\n")
                       .arg(log)
                       .arg(status)
                       .toUtf8());
        // The script must be closed before it is run, since Linux refuses to execute a file still
        // open for writing.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    };
    const QString succeeds = tool("succeeds", 0);
    const QString fails = tool("fails", 3);
    const QString nasty = QStringLiteral("a \\\"b\" 'c' $HOME `x` \\\\ ü;&&|");
    using P = CommandLine::Program;
    P failing{{CommandLine::quoted(fails), CommandLine::quoted(nasty)}, CommandLine::Output::discarded};
    P succeeding{{CommandLine::quoted(succeeds), CommandLine::bare("verb"), CommandLine::quoted(nasty)}};
    P second{{CommandLine::bare(succeeds), CommandLine::quoted("/dev/sdb1")}, CommandLine::Output::merged};
    // First statement: fails gives 3, succeeds takes over, second runs. The next keeps 3 in RC. In
    // the last, failing stops the chain before second. That makes six logged calls and a final
    // status of 3.
    CommandLine line({CommandLine::Statement{{{failing, succeeding}, {second}}, false, std::nullopt},
                      CommandLine::Statement{{{failing}}, true, std::nullopt},
                      CommandLine::Statement{{{succeeding}, {failing}, {second}}, false, std::nullopt}});

    LocalCommandRunner local;
    ShellResult shell = local.run("/bin/sh", {"-c", line.text()});
    QFile shellLog(log);
    ASSERT_TRUE(shellLog.open(QIODevice::ReadOnly));
    const QByteArray shellArgv = shellLog.readAll();
    shellLog.close();
    // The scripts append, so the shell's entries have to go before the walk writes its own.
    QFile::remove(log);

    // A session that runs the vectors it gets from the test's folder, as the
    // companion runs them from its fixed places.
    class FolderSession final : public brelvaro::platform::AdminSession {
    public:
        explicit FolderSession(QString folder) : m_folder(std::move(folder)) {}
        AdminResult run(const QStringList& argv) override
        {
            LocalCommandRunner runner;
            // The walk passes a bare program name in front, so the folder is put before it and the
            // rest becomes the arguments.
            return {AdminResult::Access::granted, runner.run(m_folder + u'/' + argv.front(), argv.mid(1))};
        }

    private:
        QString m_folder;
    } session(folder.path());
    CommandForms forms(local, session);
    ShellResult walked = forms.runAsAdmin(line, "Brelvaro möchte „x\\\"y“ prüfen.");
    QFile walkLog(log);
    ASSERT_TRUE(walkLog.open(QIODevice::ReadOnly));
    EXPECT_EQ(walkLog.readAll(), shellArgv);
    EXPECT_EQ(walked.status, shell.status);
    // Checked against the number as well, so that both sides agreeing on a wrong status would not
    // pass.
    EXPECT_EQ(walked.status, 3);
    EXPECT_FALSE(walked.cancelled);
}

TEST(CommandLine, administratorWalkStopsWhenTheDialogIsDismissed)
{
    FakeAdminSession session;
    session.reply("brelvaro-diskutil unmount /m", {AdminResult::Access::dismissed, {126, {}}});
    LocalCommandRunner local;
    CommandForms forms(local, session);
    using P = CommandLine::Program;
    P unmount{{CommandLine::quoted("/usr/bin/brelvaro-diskutil"), CommandLine::bare("unmount"), CommandLine::quoted("/m")}};
    // Would be tried after an ordinary failure of unmount; the single call at the end shows that
    // it was not.
    P umount{{CommandLine::bare("/usr/bin/umount"), CommandLine::quoted("/m")}};
    ShellResult result = forms.runAsAdmin(CommandLine({CommandLine::Statement{{{unmount, umount}}, false, std::nullopt}}), "p");
    EXPECT_TRUE(result.cancelled);
    // The status must not be 0 either, or a caller looking only at the status would take the
    // cancelled run for a success.
    EXPECT_NE(result.status, 0);
    ASSERT_EQ(session.calls().size(), 1);
}
