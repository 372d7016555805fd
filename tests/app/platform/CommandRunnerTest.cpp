#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "app/platform/LocalCommandRunner.h"

using namespace brelvaro::platform;

namespace {

ShellResult shell(const QString& script, std::optional<double> timeoutSeconds = std::nullopt,
                  std::stop_token stop = {})
{
    LocalCommandRunner runner;
    return runner.run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, timeoutSeconds, stop);
}

// A process that is gone, or dead and waiting for a parent to reap it.
bool ended(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return true;
    std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// A process closes its files a moment before it turns into a zombie, so
// the end of the output comes a little before the end of its last writer.
bool endsSoon(pid_t pid)
{
    for (int attempt = 0; attempt < 500 && !ended(pid); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ended(pid);
}

} // namespace

TEST(CommandRunner, mergesStandardOutputAndErrorInTheOrderWritten)
{
    ShellResult result = shell(QStringLiteral("echo eins; echo zwei >&2; echo drei"));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.data, QByteArray("eins\nzwei\ndrei\n"));
}

TEST(CommandRunner, givesTheNullDeviceAsStandardInput)
{
    // cat ends at once; without the null device it would wait for the terminal.
    ShellResult result = shell(QStringLiteral("cat; readlink /proc/self/fd/0"));
    EXPECT_EQ(result.data, QByteArray("/dev/null\n"));
}

TEST(CommandRunner, reportsExitStatusesAndSignals)
{
    struct Case {
        const char* script;
        int status;
    } cases[] = {
        {"true", 0},
        {"exit 3", 3},
        {"exit 126", 126},
        {"kill -TERM $$", 128 + SIGTERM},
        {"kill -KILL $$", 128 + SIGKILL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shell(QString::fromLatin1(c.script)).status, c.status) << c.script;
}

TEST(CommandRunner, startsEachProgramInAProcessGroupOfItsOwn)
{
    // Field 5 of /proc/PID/stat is the process group.
    ShellResult result = shell(QStringLiteral("echo $$ $(cut -d' ' -f5 /proc/$$/stat)"));
    QList<QByteArray> numbers = result.data.trimmed().split(' ');
    ASSERT_EQ(numbers.size(), 2) << result.data.constData();
    EXPECT_EQ(numbers[0], numbers[1]);
    EXPECT_NE(numbers[1].toLongLong(), qint64(::getpgrp()));
}

TEST(CommandRunner, aTimeoutEndsTheProgramWithEverythingItStarted)
{
    // The shell's child starts a grandchild that holds the output open.
    ShellResult result = shell(QStringLiteral("sh -c 'sleep 60 & echo $!; wait'"), 2);
    EXPECT_EQ(result.status, 128 + SIGTERM);
    pid_t grandchild = pid_t(result.data.trimmed().toLongLong());
    ASSERT_GT(grandchild, 0) << result.data.constData();
    EXPECT_TRUE(endsSoon(grandchild));
}

TEST(CommandRunner, aStopRequestEndsTheProgramWithEverythingItStarted)
{
    std::stop_source stop;
    std::thread requester([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.request_stop();
    });
    ShellResult result = shell(QStringLiteral("sh -c 'sleep 60 & echo $!; wait'"), std::nullopt, stop.get_token());
    requester.join();
    EXPECT_EQ(result.status, 128 + SIGTERM);
    pid_t grandchild = pid_t(result.data.trimmed().toLongLong());
    ASSERT_GT(grandchild, 0) << result.data.constData();
    EXPECT_TRUE(endsSoon(grandchild));
}

TEST(CommandRunner, readsMoreOutputThanAPipeHolds)
{
    ShellResult result = shell(QStringLiteral("head -c 1048576 /dev/zero"));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.data.size(), 1048576);
}

TEST(CommandRunner, aProgramThatCannotStartIsStatusMinusOneWithTheReason)
{
    LocalCommandRunner runner;
    ShellResult result = runner.run(QStringLiteral("/nonexistent/brelvaro-tool"), {});
    EXPECT_EQ(result.status, -1);
    EXPECT_EQ(result.data, QByteArray("/nonexistent/brelvaro-tool: ") + std::strerror(ENOENT));
}
