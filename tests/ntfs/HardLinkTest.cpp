// Hard links on mkntfs volumes: one record under several names, checked
// through ntfs-3g, ntfsfix and our checker.
#include <fstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "extension/device/ByteView.h"
#include "extension/device/FileDevice.h"
#include "extension/ntfs/MFTRecord.h"
#include "extension/ntfs/NameAttributes.h"
#include "tests/fixtures/NTFSFixture.h"
#include "tests/ntfs/WritableVolume.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
// Each test formats a 32 MiB image of its own, so it may change the volume freely and hand the
// image to other tools afterwards.
class HardLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_NTFS_TOOLS();
        image = dir / "volume.img";
        runCommand("truncate -s 32M " + shellQuoted(image.string()));
        ASSERT_EQ(runCommand("mkntfs -F -Q -q " + shellQuoted(image.string()) + " >/dev/null 2>&1").exitStatus, 0);
        volume = std::make_unique<NTFSVolume>(std::make_shared<FileDevice>(image.string(), true));
        volume->prepareForWriting();
    }
    // Reads the count straight from the record header, so that it can be compared with the one
    // info reports.
    std::uint16_t headerLinks(std::uint64_t record)
    {
        return ByteView(volume->records().readRecordBytes(record)).u16(RecordField::linkCount);
    }
    // Returns the kind of error that the change throws. If nothing is thrown, the failure is
    // recorded here and io is returned, a kind that none of the callers expects.
    NTFSError::Kind refusal(const std::function<void()>& change)
    {
        try {
            change();
        } catch (const NTFSError& error) {
            return error.kind();
        }
        ADD_FAILURE() << "not refused";
        return NTFSError::Kind::io;
    }
    ScopedTempDir dir;
    std::filesystem::path image;
    // Declared after dir, so it is destroyed first and closes the image before the directory goes.
    std::unique_ptr<NTFSVolume> volume;
};

TEST_F(HardLink, NamesShareTheRecordAndOutliveEachOther)
{
    const std::uint64_t folder = volume->create(NTFSVolume::rootRecord, "d", true).record;
    const std::uint64_t file = volume->create(NTFSVolume::rootRecord, "a", false).record;
    volume->write(file, 0, std::vector<std::uint8_t>(100, 'x'));
    // Together with "a" from create, the two links make three names in two directories.
    volume->link(file, folder, "b");
    volume->link(file, NTFSVolume::rootRecord, "c");
    EXPECT_EQ(volume->info(file).linkCount, 3);
    EXPECT_EQ(headerLinks(file), 3);
    EXPECT_EQ(volume->find(folder, "b")->recordNumber, file);
    // Every name's entry follows the data.
    volume->write(file, 100, std::vector<std::uint8_t>(9000, 'y'));
    EXPECT_EQ(volume->find(folder, "b")->size, 9100u);
    EXPECT_EQ(volume->find(NTFSVolume::rootRecord, "c")->size, 9100u);

    // The rename moves a name to another directory and leaves the count at 3; the removal then
    // takes it to 2, with d/b and d/e remaining.
    volume->rename(NTFSVolume::rootRecord, "c", folder, "e");
    volume->remove(NTFSVolume::rootRecord, "a");
    EXPECT_EQ(volume->info(file).linkCount, 2);
    EXPECT_EQ(headerLinks(file), 2);
    EXPECT_EQ(nameAttributes(volume->records().readRecordBytes(file)).size(), 2u);
    // The volume must be flushed and closed before other programs open the image.
    volume->flush();
    volume.reset();

    ASSERT_TRUE(peersAndCheckerClean(image));
    ScopedMount mount(image, "ro");
    struct stat b {}, e {};
    ASSERT_EQ(::stat((mount / "d/b").c_str(), &b), 0);
    ASSERT_EQ(::stat((mount / "d/e").c_str(), &e), 0);
    // Equal inode numbers show that ntfs-3g too sees one file under both names.
    EXPECT_EQ(b.st_ino, e.st_ino);
    EXPECT_EQ(b.st_nlink, 2u);
    EXPECT_EQ(b.st_size, 9100);
    EXPECT_FALSE(std::filesystem::exists(mount / "a"));
    std::ifstream in(mount / "d/e", std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, std::string(100, 'x') + std::string(9000, 'y'));
}

TEST_F(HardLink, RefusalsLeaveTheVolumeAsItWas)
{
    const std::uint64_t folder = volume->create(NTFSVolume::rootRecord, "d", true).record;
    const std::uint64_t file = volume->create(NTFSVolume::rootRecord, "a", false).record;
    volume->write(file, 0, std::vector<std::uint8_t>(300, 'x'));
    // Each case is wrong in one respect only. "D" is taken because names compare without regard to
    // case and the folder is called "d".
    struct Case {
        const char* what;
        std::function<void()> change;
        NTFSError::Kind kind;
    } cases[] = {
        {"directory", [&] { volume->link(folder, NTFSVolume::rootRecord, "d2"); }, NTFSError::Kind::notPermitted},
        {"system file", [&] { volume->link(SystemRecord::mft, NTFSVolume::rootRecord, "m"); },
         NTFSError::Kind::notPermitted},
        {"into $Extend", [&] { volume->link(file, SystemRecord::extend, "x"); }, NTFSError::Kind::notPermitted},
        {"name taken", [&] { volume->link(file, NTFSVolume::rootRecord, "D"); }, NTFSError::Kind::exists},
        {"invalid name", [&] { volume->link(file, folder, "a:b"); }, NTFSError::Kind::invalidName},
        {"free record", [&] { volume->link(60, folder, "f"); }, NTFSError::Kind::notFound},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal(c.change), c.kind) << c.what;
    // The refused links to this file must not have raised its count.
    EXPECT_EQ(headerLinks(file), 1);

    // Long names until the record holds no further one; its content moves
    // out to make room first.
    int added = 0;
    // Stays io if ten links succeed without a refusal, which then fails the check after the loop.
    NTFSError::Kind last = NTFSError::Kind::io;
    for (; added < 10; ++added) {
        try {
            // The letter makes each name distinct. A name's value takes 66 bytes plus 2 for each
            // character, here 566, so a record fills up after very few.
            volume->link(file, folder, std::string(250, char('a' + added)));
        } catch (const NTFSError& error) {
            last = error.kind();
            break;
        }
    }
    EXPECT_EQ(last, NTFSError::Kind::tooManyLinks);
    EXPECT_GE(added, 1);
    // The original name plus those added. Together with the folder's listing this shows that the
    // refused link left neither a count nor an entry behind.
    EXPECT_EQ(headerLinks(file), 1 + added);
    EXPECT_EQ(volume->list(folder, false).size(), std::size_t(added));
    EXPECT_EQ(volume->read(volume->dataStream(file), 0), Bytes(300, 'x'));
    volume->flush();
    volume.reset();
    EXPECT_TRUE(peersAndCheckerClean(image));
}
} // namespace
