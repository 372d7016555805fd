// The volume's own files through the kernel: root reads them, but every
// change of one, or of anything inside $Extend, answers EPERM and leaves the
// image as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>

#include "extension/device/FileDevice.h"
#include "tests/fixtures/RunCommand.h"
#include "tests/fuse/FuseVolumeTest.h"
#include "tests/fuse/PeerChecks.h"
#include "tests/ntfs/PlantedEntry.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
using FuseSystemFilesTest = FuseVolumeTest;

std::string imageDigest(const std::filesystem::path& image)
{
    // sha256sum prints 64 hex digits and then the path; the cut keeps the digits.
    return runCommand("sha256sum " + shellQuoted(image.string())).output.substr(0, 64);
}

// Behaves like a system call, 0 or -1 with errno set, so that errnoOf can judge it. A refusal
// counts whether it comes from open, write or fsync.
long openForWriting(const std::filesystem::path& path, int flags)
{
    int fd = ::open(path.c_str(), flags);
    if (fd < 0)
        return -1;
    // Opened after all: what reaches the volume is the write and its flush.
    long written = ::write(fd, "x", 1);
    // Kept aside because the close below may overwrite errno.
    int saved = errno;
    long synced = written < 0 ? -1 : ::fsync(fd);
    // After a failed write its own error stands; otherwise fsync has run and its error is the one
    // to report.
    saved = written < 0 ? saved : errno;
    ::close(fd);
    errno = saved;
    return written < 0 || synced < 0 ? -1 : 0;
}

TEST_F(FuseSystemFilesTest, EveryChangeIsRefusedWithEPERMAndChangesNothing)
{
    // An ordinary file and folder serve as rename sources. They exist before the digest is taken
    // and, as each rename is refused, remain available for every target.
    writeFile(*this / "frei", patternBytes(10, 1));
    ASSERT_EQ(::mkdir((*this / "frei-ordner").c_str(), 0755), 0);
    // The image is next changed directly through NTFSVolume, which must not happen under a running
    // driver.
    ASSERT_TRUE(mounted().unmount()) << mounted().log();
    {
        NTFSVolume volume(std::make_shared<FileDevice>(image().string(), true));
        volume.prepareForWriting();
        // The returned number is the parent for the next two entries, which puts targets two
        // levels below $Extend.
        const std::uint64_t rmMetadata = plantEntry(volume, volume.lookup("$Extend"), "$RmMetadata", true);
        plantEntry(volume, rmMetadata, "$Txf", true);
        plantEntry(volume, rmMetadata, "$Repair", false);
        volume.flush();
    }
    // Taken after planting and before the remount, so the comparison at the end covers the whole
    // mounted session.
    const std::string before = imageDigest(image());
    remount();

    const timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    for (const char* name : {"$MFT", "$Volume", "$Bitmap", "$Boot", "$Secure", "$UpCase", "$Extend", "$Extend/$Quota",
                             "$Extend/$ObjId", "$Extend/$Reparse", "$Extend/$RmMetadata", "$Extend/$RmMetadata/$Txf",
                             "$Extend/$RmMetadata/$Repair"}) {
        const std::filesystem::path target = *this / name;
        struct stat status {};
        ASSERT_EQ(::lstat(target.c_str(), &status), 0) << name;
        const bool isDirectory = S_ISDIR(status.st_mode);
        struct Change {
            const char* what;
            std::function<long()> call;
        };
        // The lambdas capture target and isDirectory by reference, so the list is rebuilt for each
        // name and used up within the same pass.
        std::vector<Change> changes = {
            {"rename out", [&] { return long(::rename(target.c_str(), (*this / "raus").c_str())); }},
            {"rename over", [&] {
                 // The source is of the target's kind; otherwise the kernel would answer EISDIR or
                 // ENOTDIR before the driver is asked.
                 return long(::rename((*this / (isDirectory ? "frei-ordner" : "frei")).c_str(), target.c_str()));
             }},
            {"utimensat", [&] { return long(::utimensat(AT_FDCWD, target.c_str(), times, 0)); }},
            {"setxattr", [&] { return long(::setxattr(target.c_str(), "user.x", "1", 1, 0)); }},
            {"removexattr", [&] { return long(::removexattr(target.c_str(), "user.x")); }},
        };
        if (isDirectory) {
            // $Extend has entries, yet EPERM must win over ENOTEMPTY.
            changes.push_back({"rmdir", [&] { return long(::rmdir(target.c_str())); }});
            changes.push_back({"create", [&] { return long(::open((target / "neu").c_str(), O_CREAT | O_WRONLY, 0644)); }});
            changes.push_back({"mkdir", [&] { return long(::mkdir((target / "neu").c_str(), 0755)); }});
            changes.push_back({"rename into", [&] {
                                   return long(::rename((*this / "frei").c_str(), (target / "frei").c_str()));
                               }});
        } else {
            changes.push_back({"unlink", [&] { return long(::unlink(target.c_str())); }});
            changes.push_back({"write", [&] { return openForWriting(target, O_WRONLY); }});
            changes.push_back({"open with O_TRUNC", [&] { return openForWriting(target, O_WRONLY | O_TRUNC); }});
            changes.push_back({"truncate", [&] { return long(::truncate(target.c_str(), 0)); }});
        }
        for (const Change& change : changes)
            EXPECT_EQ(errnoOf(change.call()), EPERM) << name << ": " << change.what;
        // Reading stays allowed.
        if (!isDirectory) {
            int fd = ::open(target.c_str(), O_RDONLY);
            EXPECT_GE(fd, 0) << name;
            ::close(fd);
        }
    }
    ASSERT_TRUE(mounted().unmount()) << mounted().log();
    // Equal digests mean that neither the refused changes nor the mount, the reads and the unmount
    // altered a byte.
    EXPECT_EQ(imageDigest(image()), before);
    EXPECT_TRUE(peersAndCheckerClean(image()));
}
} // namespace
