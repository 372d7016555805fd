// Who may change the volume: every item belongs to the mounting user (here
// root) with mode 0755 or 0644, so other users read and search but change
// nothing; uid=, gid=, umask=, fmask= and dmask= give the volume to another
// owner and group with other modes.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "tests/fixtures/RunCommand.h"
#include "tests/fuse/FuseVolumeTest.h"

namespace {
using FusePermissionsTest = FuseVolumeTest;

// Serves as user id and as group id alike.
constexpr uid_t nobody = 65534;

// A call reports failure with a negative result and errno, which is compared with expected; 0
// means success. The calls run in a forked child, so whatever they store in captured variables
// stays there and never reaches the test process.
struct Attempt {
    const char* what;
    std::function<long()> call;
    int expected;
};

// errno of each attempt, made by a child process running as user (and group) caller.
std::vector<int> attemptsAs(uid_t caller, const std::vector<Attempt>& attempts)
{
    // The child gives up its identity and sends one int per attempt through this pipe, in order,
    // while the parent keeps its own rights. If the child stops early, the result is shorter than
    // the list, so callers compare sizes before they index.
    int results[2];
    if (::pipe(results) != 0)
        return {};
    pid_t child = ::fork();
    if (child == 0) {
        ::close(results[0]);
        // Groups and group id go first, because after setuid the process no longer has the right
        // to change them. The child leaves through _exit, so it does not run the exit handlers or
        // flush the buffers it inherited from the test program.
        if (::setgroups(0, nullptr) != 0 || ::setgid(caller) != 0 || ::setuid(caller) != 0)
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
    // Ends when the child exits, since by then no write end is open; the parent had to close its
    // own copy first or this would wait forever. Reading to the end before waitpid also means that
    // the child cannot hang on a full pipe.
    while (::read(results[0], &error, sizeof error) == ssize_t(sizeof error))
        errors.push_back(error);
    ::close(results[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Exit code 2 means the identity could not be changed, 3 that a result could not be written.
    // The printed value is the raw wait status, so code 2 shows as 512.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return errors;
}

std::vector<int> attemptsAsNobody(const std::vector<Attempt>& attempts) { return attemptsAs(nobody, attempts); }

long listDirectory(const std::string& path)
{
    DIR* directory = ::opendir(path.c_str());
    if (!directory)
        return -1;
    // readdir returns null both at the end and on an error. Only errno tells them apart, so it
    // must be zero beforehand.
    errno = 0;
    while (::readdir(directory)) {
    }
    // Taken before closedir, which may change errno itself.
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
    const std::string moved = (*this / "moved").string();
    writeFile(file, { 'a', 'b' });
    ASSERT_EQ(errnoOf(::mkdir(directory.c_str(), 0755)), 0);
    ASSERT_EQ(errnoOf(::setxattr(file.c_str(), "user.note", "x", 1, 0)), 0);

    char byte[2];
    struct stat status {};
    // The first six must succeed, the rest fail. Removing, renaming and creating need write
    // permission on the containing directory, hence EACCES. chmod and chown are reserved for the
    // owner whatever the mode, hence EPERM. The touch passes no times, which write permission
    // would be enough for, so its refusal is EACCES too.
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
        { "rename", [&] { return long(::rename(file.c_str(), moved.c_str())); }, EACCES },
        { "chmod", [&] { return long(::chmod(file.c_str(), 0600)); }, EPERM },
        { "chown", [&] { return long(::chown(file.c_str(), nobody, nobody)); }, EPERM },
        { "touch", [&] { return long(::utimensat(AT_FDCWD, file.c_str(), nullptr, 0)); }, EACCES },
        { "setxattr", [&] { return long(::setxattr(file.c_str(), "user.other", "y", 1, 0)); }, EACCES },
        { "removexattr", [&] { return long(::removexattr(file.c_str(), "user.note")); }, EACCES },
    };
    std::vector<int> errors = attemptsAsNobody(attempts);
    // Must stop the test on a mismatch, as the loop would otherwise read past the end of errors.
    ASSERT_EQ(errors.size(), attempts.size());
    for (std::size_t i = 0; i < attempts.size(); ++i)
        EXPECT_EQ(errors[i], attempts[i].expected) << attempts[i].what;

    // Nothing changed, and the owner still may.
    EXPECT_EQ(readFile(file), (std::vector<std::uint8_t>{ 'a', 'b' }));
    EXPECT_EQ(errnoOf(::getxattr(file.c_str(), "user.note", byte, 2)), 0);
    EXPECT_EQ(errnoOf(::access(file.c_str(), W_OK)), 0);
    EXPECT_EQ(errnoOf(::rename(file.c_str(), moved.c_str())), 0);
    EXPECT_EQ(errnoOf(::rmdir(directory.c_str())), 0);
    unmountAndCheck();
}

TEST_F(FusePermissionsTest, SystemFileNamesLeaveTheMountWorkingForEveryone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    // The parent of any name in the root is the mount point, and the parent of that is the
    // directory to open up.
    std::filesystem::permissions((*this / "x").parent_path().parent_path(), std::filesystem::perms(0755));
    const std::string file = (*this / "file").string();
    writeFile(file, { 'a' });
    ASSERT_EQ(errnoOf(::mkdir((*this / "directory").c_str(), 0755)), 0);

    struct stat status {};
    std::vector<Attempt> attempts;
    for (const char* name : { "$MFT", "$MFTMirr", "$LogFile", "$Volume", "$AttrDef", ".", "$Bitmap", "$Boot",
                              "$BadClus", "$Secure", "$UpCase", "$Extend" }) {
        // Captured by value below, because this string is gone by the time the attempt runs;
        // status is declared outside the loop and may be captured by reference.
        std::string path = (*this / name).string();
        // Whether a system file shows is not the point; that the mount survives the question is.
        attempts.push_back({ name, [path, &status] { ::stat(path.c_str(), &status); return 0L; }, 0 });
    }
    attempts.push_back({ "stat afterwards", [&] { return long(::stat(file.c_str(), &status)); }, 0 });
    attempts.push_back({ "list afterwards", [&] { return listDirectory((*this / "").string()); }, 0 });
    // ENOENT is the healthy answer here: the file system looked and found nothing. A broken FUSE
    // connection would give a different error, such as ENOTCONN.
    attempts.push_back({ "lookup in a directory afterwards",
                         [&] { return long(::stat((*this / "directory" / "missing").c_str(), &status)); }, ENOENT });
    std::vector<int> errors = attemptsAsNobody(attempts);
    ASSERT_EQ(errors.size(), attempts.size());
    for (std::size_t i = 0; i < attempts.size(); ++i)
        EXPECT_EQ(errors[i], attempts[i].expected) << attempts[i].what;

    // The same questions again from the test process itself, in case the mount fails only for one
    // of the users.
    EXPECT_EQ(errnoOf(::stat(file.c_str(), &status)), 0);
    EXPECT_EQ(readFile(file), std::vector<std::uint8_t>{ 'a' });
    // Just the file and the directory: the listing shows no system files.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mounted().path()), {}), 2);
    unmountAndCheck();
}

TEST_F(FusePermissionsTest, OwnerGroupAndModesComeFromTheOptions)
{
    writeFile(*this / "file", { 'a' });
    ASSERT_EQ(errnoOf(::mkdir((*this / "directory").c_str(), 0755)), 0);
    struct Case {
        const char* options;
        uid_t owner;
        gid_t group;
        mode_t fileMode;
        mode_t directoryMode;
    };
    // A mask removes its bits from 0777: 027 leaves 0750 for both kinds, fmask=022 leaves 0755 for
    // files and dmask=077 leaves 0700 for directories. With no mask the modes are 0644 and 0755.
    // An owner or group not named stays that of the mounting process.
    const Case cases[] = {
        { "", ::getuid(), ::getgid(), 0644, 0755 },
        { "uid=1234,gid=2345", 1234, 2345, 0644, 0755 },
        { "umask=027", ::getuid(), ::getgid(), 0750, 0750 },
        { "uid=1000,fmask=022,dmask=077", 1000, ::getgid(), 0755, 0700 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        // The items were made before any of these options applied, so the values seen below come
        // from the mount and not from their creation.
        remount(c.options);
        // The empty name stands for the root of the volume, which must follow the options as well.
        for (const char* name : { "", "file", "directory" }) {
            struct stat status {};
            ASSERT_EQ(::stat((*this / name).c_str(), &status), 0) << name;
            bool directory = S_ISDIR(status.st_mode);
            EXPECT_EQ(status.st_uid, c.owner) << name;
            EXPECT_EQ(status.st_gid, c.group) << name;
            // Drops the file type bits and keeps the permission bits along with setuid, setgid and
            // sticky, which must all be clear.
            EXPECT_EQ(status.st_mode & 07777, directory ? c.directoryMode : c.fileMode) << name;
        }
    }
    unmountAndCheck();
}

TEST_F(FusePermissionsTest, ProgramsRunWhereTheModesLetThem)
{
    std::string script = (*this / "hello.sh").string();
    std::filesystem::copy_file(std::filesystem::path(BRELVARO_TEST_SCRIPT), script);
    // Without a mask that grants execution, nobody runs a file, not even root.
    EXPECT_NE(runCommand(shellQuoted(script) + " 2>/dev/null").exitStatus, 0);
    // 0777 without 022 is 0755, so the copied script gains its execute bits without being touched.
    remount("fmask=022");
    script = (*this / "hello.sh").string();
    EXPECT_EQ(errnoOf(::access(script.c_str(), X_OK)), 0);
    CommandResult ran = runCommand(shellQuoted(script));
    EXPECT_EQ(ran.exitStatus, 0);
    EXPECT_EQ(ran.output, "läuft\n");

    // 0744: the owner runs it, others only read it.
    if (::geteuid() == 0) {
        // 0777 without 033 is 0744. The uid option makes nobody the owner, so that user gets the 7
        // while an unrelated one gets the 4.
        remount("fmask=033,uid=" + std::to_string(nobody));
        std::filesystem::permissions((*this / "x").parent_path().parent_path(), std::filesystem::perms(0755));
        script = shellQuoted((*this / "hello.sh").string());
        // Setting the group and clearing the extra groups matters as much as the user: a group
        // left over from root could match the volume's group and select the wrong permission bits.
        auto as = [&](uid_t user, const std::string& command) {
            return runCommand("setpriv --reuid=" + std::to_string(user) + " --regid=" + std::to_string(user)
                              + " --clear-groups " + command + " 2>/dev/null");
        };
        EXPECT_EQ(as(nobody, script).output, "läuft\n");
        // 126 means the command was found but could not be executed; a path that could not be
        // found would give 127.
        EXPECT_EQ(as(4321, script).exitStatus, 126);
        // Reading works for the same user, so the failure above comes from the execute bit and not
        // from an unreachable path.
        EXPECT_EQ(as(4321, "cat " + script).exitStatus, 0);
    }
    unmountAndCheck();
}

TEST_F(FusePermissionsTest, TheConfiguredOwnerAndGroupMayChangeTheVolume)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    writeFile(*this / "file", { 'a' });
    // With umask=002 every item shows 0775: owner and group may write, all others only read and
    // search.
    constexpr uid_t stranger = 4321;
    // The owner is nobody, the group another user's; the group may write too.
    remount("uid=" + std::to_string(nobody) + ",gid=" + std::to_string(stranger) + ",umask=002");
    std::filesystem::permissions((*this / "x").parent_path().parent_path(), std::filesystem::perms(0755));
    std::string file = (*this / "file").string();
    char byte[1];
    // The tag keeps the names of the two callers apart, so the second does not run into what the
    // first left behind. The lambdas copy their strings, as made and directory end with this
    // function. Order counts: rename needs the created file and unlink the renamed one, while the
    // directory stays for later checks.
    auto writes = [&](const std::string& tag) {
        std::string made = (*this / ("made-" + tag)).string();
        std::string directory = (*this / ("dir-" + tag)).string();
        return std::vector<Attempt>{
            { "open for writing", [=] { int fd = ::open(file.c_str(), O_WRONLY | O_APPEND);
                  long wrote = fd < 0 ? -1 : ::write(fd, "b", 1); if (fd >= 0) ::close(fd); return wrote < 0 ? -1L : 0L; }, 0 },
            { "create", [=] { int fd = ::open(made.c_str(), O_WRONLY | O_CREAT, 0644);
                  if (fd >= 0)
                      ::close(fd);
                  return fd < 0 ? -1L : 0L; }, 0 },
            { "mkdir", [=] { return long(::mkdir(directory.c_str(), 0755)); }, 0 },
            { "rename", [=] { return long(::rename(made.c_str(), (made + ".moved").c_str())); }, 0 },
            { "unlink", [=] { return long(::unlink((made + ".moved").c_str())); }, 0 },
            { "access W_OK", [=] { return long(::access(file.c_str(), W_OK)); }, 0 },
            { "read", [=, &byte] { int fd = ::open(file.c_str(), O_RDONLY);
                  long got = fd < 0 ? -1 : ::read(fd, byte, 1); if (fd >= 0) ::close(fd); return got < 0 ? -1L : 0L; }, 0 },
        };
    };
    // attemptsAs uses the number as the group id too. 65534 matches the uid option and is judged
    // by the owner bits; 4321 matches only the gid option and is judged by the group bits.
    for (auto [caller, tag] : { std::pair{ nobody, "owner" }, std::pair{ stranger, "group" } }) {
        SCOPED_TRACE(tag);
        std::vector<Attempt> attempts = writes(tag);
        std::vector<int> errors = attemptsAs(caller, attempts);
        ASSERT_EQ(errors.size(), attempts.size());
        for (std::size_t i = 0; i < attempts.size(); ++i)
            EXPECT_EQ(errors[i], attempts[i].expected) << attempts[i].what;
    }
    // The original "a" plus one "b" appended by each of the two callers.
    EXPECT_EQ(readFile(file), (std::vector<std::uint8_t>{ 'a', 'b', 'b' }));
    struct stat status {};
    ASSERT_EQ(::stat((*this / "dir-group").c_str(), &status), 0);
    // Made by the stranger but owned by nobody: the option decides the owner, not the creator.
    EXPECT_EQ(status.st_uid, nobody);

    // Anyone else reads but changes nothing, and a mask can keep them out altogether.
    constexpr uid_t other = 4322;
    // 4322 matches neither owner nor group, so the last digit of 0775 applies: reading is allowed,
    // writing is not.
    std::vector<Attempt> refused = {
        { "open for writing", [&] { return long(::open(file.c_str(), O_WRONLY)); }, EACCES },
        { "create", [&] { return long(::open((*this / "new").c_str(), O_WRONLY | O_CREAT, 0644)); }, EACCES },
        { "read", [&] { int fd = ::open(file.c_str(), O_RDONLY);
              if (fd >= 0)
                  ::close(fd);
              return fd < 0 ? -1L : 0L; }, 0 },
    };
    std::vector<int> errors = attemptsAs(other, refused);
    ASSERT_EQ(errors.size(), refused.size());
    for (std::size_t i = 0; i < refused.size(); ++i)
        EXPECT_EQ(errors[i], refused[i].expected) << refused[i].what;
    // 0777 without 077 is 0700, so only the owner gets in.
    remount("uid=" + std::to_string(nobody) + ",umask=077");
    std::filesystem::permissions((*this / "x").parent_path().parent_path(), std::filesystem::perms(0755));
    file = (*this / "file").string();
    // Without search permission on the root, path lookup stops there. That is why a missing file
    // and an attribute that was never set both answer EACCES and not that they do not exist.
    std::vector<Attempt> shutOut = {
        { "read", [&] { return long(::open(file.c_str(), O_RDONLY)); }, EACCES },
        { "list", [&] { return listDirectory((*this / "").string()); }, EACCES },
        { "lookup", [&] { return long(::stat((*this / "dir-owner" / "x").c_str(), &status)); }, EACCES },
        { "getxattr", [&] { return long(::getxattr(file.c_str(), "user.x", byte, 1)); }, EACCES },
    };
    errors = attemptsAs(other, shutOut);
    ASSERT_EQ(errors.size(), shutOut.size());
    for (std::size_t i = 0; i < shutOut.size(); ++i)
        EXPECT_EQ(errors[i], shutOut[i].expected) << shutOut[i].what;
    unmountAndCheck();
}
