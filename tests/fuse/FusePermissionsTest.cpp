// Who may change the volume: every item belongs to the mounting user (here
// root) with mode 0755 or 0644, so other users read and search but change nothing.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "FuseVolumeTest.h"

namespace {
using FusePermissionsTest = FuseVolumeTest;

constexpr uid_t nobody = 65534;

struct Attempt {
    const char* what;
    std::function<long()> call;
    int expected;
};

// errno of each attempt, made by a child process running as nobody.
std::vector<int> attemptsAsNobody(const std::vector<Attempt>& attempts)
{
    int results[2];
    if (::pipe(results) != 0)
        return {};
    pid_t child = ::fork();
    if (child == 0) {
        ::close(results[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(2);
        for (const Attempt& attempt : attempts) {
            int error = errnoOf(attempt.call());
            if (::write(results[1], &error, sizeof error) != ssize_t(sizeof error))
                ::_exit(3);
        }
        ::_exit(0);
    }
    ::close(results[1]);
    std::vector<int> errors;
    int error = 0;
    while (::read(results[0], &error, sizeof error) == ssize_t(sizeof error))
        errors.push_back(error);
    ::close(results[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return errors;
}

long listDirectory(const std::string& path)
{
    DIR* directory = ::opendir(path.c_str());
    if (!directory)
        return -1;
    errno = 0;
    while (::readdir(directory)) {
    }
    long result = errno ? -1 : 0;
    ::closedir(directory);
    return result;
}
} // namespace

TEST_F(FusePermissionsTest, OtherUsersReadAndSearchButChangeNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    // The mount point lies in a private directory; others must reach it.
    std::filesystem::permissions((*this / "x").parent_path().parent_path(), std::filesystem::perms(0755));
    const std::string root = (*this / "").string();
    const std::string file = (*this / "file").string();
    const std::string directory = (*this / "directory").string();
    writeFile(file, { 'a', 'b' });
    ASSERT_EQ(errnoOf(::mkdir(directory.c_str(), 0755)), 0);
    ASSERT_EQ(errnoOf(::setxattr(file.c_str(), "user.note", "x", 1, 0)), 0);

    char byte[2];
    struct stat status {};
    const std::vector<Attempt> attempts = {
        { "read", [&] { int fd = ::open(file.c_str(), O_RDONLY);
              long got = fd < 0 ? -1 : ::read(fd, byte, 2); if (fd >= 0) ::close(fd); return got < 0 ? -1L : 0L; }, 0 },
        { "list", [&] { return listDirectory(root); }, 0 },
        { "stat", [&] { return long(::stat(file.c_str(), &status)); }, 0 },
        { "getxattr", [&] { return long(::getxattr(file.c_str(), "user.note", byte, 2)); }, 0 },
        { "access R_OK", [&] { return long(::access(file.c_str(), R_OK)); }, 0 },
        { "access X_OK on a directory", [&] { return long(::access(directory.c_str(), X_OK)); }, 0 },
        { "access W_OK", [&] { return long(::access(file.c_str(), W_OK)); }, EACCES },
        { "access X_OK on a file", [&] { return long(::access(file.c_str(), X_OK)); }, EACCES },
        { "open for writing", [&] { return long(::open(file.c_str(), O_WRONLY)); }, EACCES },
        { "truncate", [&] { return long(::truncate(file.c_str(), 0)); }, EACCES },
        { "create", [&] { return long(::open((*this / "new").c_str(), O_WRONLY | O_CREAT, 0644)); }, EACCES },
        { "mkdir", [&] { return long(::mkdir((*this / "newdir").c_str(), 0755)); }, EACCES },
        { "unlink", [&] { return long(::unlink(file.c_str())); }, EACCES },
        { "rmdir", [&] { return long(::rmdir(directory.c_str())); }, EACCES },
        { "rename", [&] { return long(::rename(file.c_str(), (*this / "moved").c_str())); }, EACCES },
        { "chmod", [&] { return long(::chmod(file.c_str(), 0600)); }, EPERM },
        { "chown", [&] { return long(::chown(file.c_str(), nobody, nobody)); }, EPERM },
        { "touch", [&] { return long(::utimensat(AT_FDCWD, file.c_str(), nullptr, 0)); }, EACCES },
        { "setxattr", [&] { return long(::setxattr(file.c_str(), "user.other", "y", 1, 0)); }, EACCES },
        { "removexattr", [&] { return long(::removexattr(file.c_str(), "user.note")); }, EACCES },
    };
    std::vector<int> errors = attemptsAsNobody(attempts);
    ASSERT_EQ(errors.size(), attempts.size());
    for (std::size_t i = 0; i < attempts.size(); ++i)
        EXPECT_EQ(errors[i], attempts[i].expected) << attempts[i].what;

    // Nothing changed, and the owner still may.
    EXPECT_EQ(readFile(file), (std::vector<std::uint8_t>{ 'a', 'b' }));
    EXPECT_EQ(errnoOf(::getxattr(file.c_str(), "user.note", byte, 2)), 0);
    EXPECT_EQ(errnoOf(::access(file.c_str(), W_OK)), 0);
    EXPECT_EQ(errnoOf(::rename(file.c_str(), (*this / "moved").c_str())), 0);
    EXPECT_EQ(errnoOf(::rmdir(directory.c_str())), 0);
    unmountAndCheck();
}

TEST_F(FusePermissionsTest, SystemFileNamesLeaveTheMountWorkingForEveryone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    std::filesystem::permissions((*this / "x").parent_path().parent_path(), std::filesystem::perms(0755));
    const std::string file = (*this / "file").string();
    writeFile(file, { 'a' });
    ASSERT_EQ(errnoOf(::mkdir((*this / "directory").c_str(), 0755)), 0);

    struct stat status {};
    std::vector<Attempt> attempts;
    for (const char* name : { "$MFT", "$MFTMirr", "$LogFile", "$Volume", "$AttrDef", ".", "$Bitmap", "$Boot",
                              "$BadClus", "$Secure", "$UpCase", "$Extend" }) {
        std::string path = (*this / name).string();
        // Whether a system file shows is not the point; that the mount survives the question is.
        attempts.push_back({ name, [path, &status] { ::stat(path.c_str(), &status); return 0L; }, 0 });
    }
    attempts.push_back({ "stat afterwards", [&] { return long(::stat(file.c_str(), &status)); }, 0 });
    attempts.push_back({ "list afterwards", [&] { return listDirectory((*this / "").string()); }, 0 });
    attempts.push_back({ "lookup in a directory afterwards",
                         [&] { return long(::stat((*this / "directory" / "missing").c_str(), &status)); }, ENOENT });
    std::vector<int> errors = attemptsAsNobody(attempts);
    ASSERT_EQ(errors.size(), attempts.size());
    for (std::size_t i = 0; i < attempts.size(); ++i)
        EXPECT_EQ(errors[i], attempts[i].expected) << attempts[i].what;

    EXPECT_EQ(errnoOf(::stat(file.c_str(), &status)), 0);
    EXPECT_EQ(readFile(file), std::vector<std::uint8_t>{ 'a' });
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mounted().path()), {}), 2);
    unmountAndCheck();
}
