// Files whose attributes spill into extension records: a run list that
// outgrows its record on a fragmented volume moves out and back, many named
// streams do, and such files are renamed, linked, timed and removed, while
// ntfs-3g and the checkers agree on the result.
#include <fstream>
#include <random>
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include "extension/device/FileDevice.h"
#include "extension/ntfs/AttributeList.h"
#include "extension/ntfs/FileRecords.h"
#include "extension/ntfs/NTFSTime.h"
#include "tests/fixtures/NTFSFixture.h"
#include "tests/ntfs/RecordBuilder.h"
#include "tests/ntfs/WritableVolume.h"
#include "tests/support/TestBytes.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
// A volume of mkntfs whose free space is single clusters: small files fill
// it, and every second one is removed.
class FragmentedImage {
public:
    // 16 MiB in clusters of 4096 bytes are 4096 clusters, so 10000 files of one cluster cannot fit
    // and the loop ends for lack of space.
    FragmentedImage()
    {
        image = dir / "volume.img";
        runCommand("truncate -s 16M " + shellQuoted(image.string()));
        EXPECT_EQ(runCommand("mkntfs -F -Q -q -c 4096 " + shellQuoted(image.string()) + " >/dev/null 2>&1").exitStatus,
                  0);
        std::unique_ptr<NTFSVolume> volume = open();
        FileReference fill = volume->create(5, "fill", true);
        // A full cluster of data is too large to stay inside a file record, so each file takes a
        // cluster of its own.
        const Bytes cluster(4096, 0x5A);
        std::vector<std::string> names;
        try {
            for (int i = 0; i < 10000; ++i) {
                const std::string name = "f" + std::to_string(i);
                FileReference file = volume->create(fill, name, false);
                // The name is noted before the write, so a file whose write runs out of space is
                // still in the list for removal.
                names.push_back(name);
                volume->write(file, 0, cluster);
            }
        } catch (const NTFSError& error) {
            EXPECT_EQ(error.kind(), NTFSError::Kind::noSpace) << error.what();
        }
        // Removing f0, f2, f4 and so on leaves the odd files in place as walls between the freed
        // clusters.
        for (std::size_t i = 0; i < names.size(); i += 2)
            volume->remove(fill, names[i]);
    }
    // Each call builds a new volume over the same image file, so a test that reopens it sees what
    // was stored and not what an earlier object remembered.
    std::unique_ptr<NTFSVolume> open()
    {
        auto volume = std::make_unique<NTFSVolume>(std::make_shared<FileDevice>(image.string(), true));
        volume->prepareForWriting();
        volume->loadUpcase();
        return volume;
    }
    ScopedTempDir dir;
    std::filesystem::path image;
};

std::size_t extensionRecords(NTFSVolume& volume, std::uint64_t record)
{
    // The record is read anew on each call, so the count follows the latest write and can serve as
    // a loop's condition.
    return FileRecords(volume, record, volume.records().readRecordBytes(record)).extensionNumbers().size();
}

::testing::AssertionResult allPeersClean(const std::filesystem::path& image)
{
    if (::testing::AssertionResult clean = peersAndCheckerClean(image); !clean)
        return clean;
    // With --info ntfsresize changes nothing, and --force lets it go on even if the volume is
    // marked for a check.
    CommandResult resize = runCommand("ntfsresize --info --force " + shellQuoted(image.string()) + " 2>&1");
    if (resize.exitStatus != 0)
        return ::testing::AssertionFailure() << "ntfsresize: " << resize.output;
    return ::testing::AssertionSuccess();
}
} // namespace

// A file written on single free clusters until its run list takes three
// extension records, renamed, moved, linked, shrunk to one run and removed.
TEST(AttributeList, AFragmentedFileGrowsIntoExtensionRecordsAndBack)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    FragmentedImage fragmented;
    Bytes content;
    std::uint64_t freeBefore = 0;
    {
        std::unique_ptr<NTFSVolume> volume = fragmented.open();
        // Taken before the file exists, and compared again once all its names are gone.
        freeBefore = volume->freeBytes();
        FileReference file = volume->create(5, "gross.bin", false);
        // Each round appends 16384 bytes, four clusters, which become up to four runs. The limit
        // of 200 rounds stops the test at 800 clusters if the records never spill. Every piece has
        // its own pattern, so swapped pieces would show.
        for (std::uint32_t chunk = 0; extensionRecords(*volume, file.record) < 3; ++chunk) {
            ASSERT_LT(chunk, 200u) << "the run list never needed three extension records";
            const Bytes piece = pattern(16384, chunk);
            // content.size() is still the old length here and so the offset to append at; the
            // piece joins content only afterwards.
            volume->write(file, content.size(), piece);
            content.insert(content.end(), piece.begin(), piece.end());
        }
        EXPECT_EQ(volume->read(volume->dataStream(file.record), 0), content);
        EXPECT_GT(volume->dataStream(file.record).runs.size(), 500u);
        EXPECT_TRUE(noClusterFreeAndUsed(*volume));
    }
    // The block above has ended and destroyed its volume, so the peers look at an image nobody is
    // writing to.
    EXPECT_TRUE(allPeersClean(fragmented.image));
    {
        ScopedMount mount(fragmented.image, "ro");
        EXPECT_EQ(hostFile(mount / "gross.bin"), content);
    }
    {
        std::unique_ptr<NTFSVolume> volume = fragmented.open();
        FileReference file = volume->lookup("gross.bin");
        FileReference sub = volume->create(5, "sub", true);
        // Record 5 is the NTFS root directory. The file moves from there into sub, and the link
        // then gives it a second name in the root.
        volume->rename(5, "gross.bin", sub, "verschoben.bin");
        volume->link(file, 5, "zweiter.bin");
        volume->setTimes(file, std::nullopt, dateFromNTFSTime(133000000000000000ULL), std::nullopt);
        EXPECT_EQ(volume->info(file.record).linkCount, 2);
        EXPECT_EQ(volume->info(file.record).size, content.size());
    }
    EXPECT_TRUE(allPeersClean(fragmented.image));
    {
        ScopedMount mount(fragmented.image, "ro");
        EXPECT_EQ(hostFile(mount / "sub" / "verschoben.bin"), content);
        EXPECT_EQ(hostFile(mount / "zweiter.bin"), content);
        EXPECT_EQ(std::filesystem::hard_link_count(mount / "zweiter.bin"), 2u);
    }
    {
        // One run again: the extension records go back and the list with them.
        std::unique_ptr<NTFSVolume> volume = fragmented.open();
        FileReference file = volume->lookup("zweiter.bin");
        // 4096 bytes are one cluster and so one run, which fits in the base record.
        volume->setSize(file, 4096, false);
        EXPECT_FALSE(hasAttributeList(volume->records().readRecordBytes(file.record)));
        EXPECT_EQ(volume->read(volume->dataStream(file.record), 0), Bytes(content.begin(), content.begin() + 4096));
        EXPECT_TRUE(noClusterFreeAndUsed(*volume));
    }
    EXPECT_TRUE(allPeersClean(fragmented.image));
    {
        // Grown again and removed under both names: every record and cluster is free.
        std::unique_ptr<NTFSVolume> volume = fragmented.open();
        FileReference file = volume->lookup("zweiter.bin");
        // Writes back everything after the first cluster, which the shrinking kept, so the run
        // list spills again.
        volume->write(file, 4096, Bytes(content.begin() + 4096, content.end()));
        // The numbers are noted now, because the list that names them goes away with the file.
        const std::vector<std::uint64_t> extensions =
            FileRecords(*volume, file.record, volume->records().readRecordBytes(file.record)).extensionNumbers();
        ASSERT_FALSE(extensions.empty());
        volume->remove(5, "zweiter.bin");
        // The first removal took only one of the two names; this one takes the last, and the
        // records and clusters with it. The directory is then empty and can be removed.
        volume->remove(volume->lookup("sub"), "verschoben.bin");
        volume->remove(5, "sub");
        for (std::uint64_t number : {file.record, extensions.front(), extensions.back()})
            EXPECT_FALSE(volume->readRecord(number).inUse()) << number;
        EXPECT_EQ(volume->freeBytes(), freeBefore);
        EXPECT_TRUE(noClusterFreeAndUsed(*volume));
    }
    EXPECT_TRUE(allPeersClean(fragmented.image));
}

// 300 named streams on one file move out to extension records as the base
// record fills, the list going to clusters of its own, and all come back out.
TEST(AttributeList, ThreeHundredNamedStreamsComeAndGo)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    FragmentedImage fragmented;
    const Bytes content = pattern(3000, 7);
    auto streamName = [](int i) { return "strom-" + std::to_string(i); };
    // Every seventh value has 5000 bytes, too many for a file record; the others have 10 to 99.
    // Stream 299, for instance, has 10 + 299 % 90 = 39 bytes.
    auto streamValue = [](int i) { return pattern(i % 7 == 0 ? 5000 : std::size_t(10 + i % 90), std::uint32_t(100 + i)); };
    std::uint64_t freeBefore = 0;
    {
        std::unique_ptr<NTFSVolume> volume = fragmented.open();
        freeBefore = volume->freeBytes();
        FileReference file = volume->create(5, "stroeme.bin", false);
        volume->write(file, 0, content);
        for (int i = 0; i < 300; ++i)
            volume->setStream(file, streamName(i), streamValue(i));
        // One grows past what stays resident, one shrinks into the record.
        volume->setStream(file, streamName(1), pattern(9000, 1));
        // Stream 7 had 5000 bytes in two clusters, which this change gives up.
        volume->setStream(file, streamName(7), pattern(20, 7));
        EXPECT_GE(extensionRecords(*volume, file.record), 3u);
        const MFTRecord base = volume->readRecord(file.record);
        // The list cannot stay in the base record: an entry takes 26 bytes plus its name in
        // UTF-16, rounded up to a multiple of 8. That makes 48 bytes for strom-299 and over 14000
        // for all 300.
        EXPECT_TRUE(std::any_of(base.attributes.begin(), base.attributes.end(), [](const Attribute& a) {
            return a.type == AttrType::attributeList && !a.isResident();
        }));
        EXPECT_EQ(volume->streamNames(file).size(), 300u);
        EXPECT_EQ(volume->readStream(file, streamName(299)), streamValue(299));
        EXPECT_EQ(volume->read(volume->dataStream(file.record), 0), content);
        EXPECT_TRUE(noClusterFreeAndUsed(*volume));
    }
    EXPECT_TRUE(allPeersClean(fragmented.image));
    {
        // This option makes ntfs-3g show each named stream as an extended attribute with the
        // prefix "user.".
        ScopedMount mount(fragmented.image, "ro,streams_interface=xattr");
        EXPECT_EQ(hostFile(mount / "stroeme.bin"), content);
        // Includes the first and last streams, the one that grew and the one that shrank.
        for (int i : {0, 1, 7, 150, 298, 299}) {
            Bytes expected = i == 1 ? pattern(9000, 1) : i == 7 ? pattern(20, 7) : streamValue(i);
            // The spare byte lets a value that is one byte too long show up as a difference; a
            // still longer one makes getxattr fail.
            Bytes stored(expected.size() + 1);
            ssize_t length = getxattr((mount / "stroeme.bin").c_str(), ("user." + streamName(i)).c_str(), stored.data(),
                                      stored.size());
            ASSERT_GE(length, 0) << streamName(i);
            stored.resize(std::size_t(length));
            EXPECT_EQ(stored, expected) << streamName(i);
        }
    }
    {
        std::unique_ptr<NTFSVolume> volume = fragmented.open();
        FileReference file = volume->lookup("stroeme.bin");
        // Setting a stream to nullopt removes it.
        for (int i = 299; i >= 0; --i)
            volume->setStream(file, streamName(i), std::nullopt);
        EXPECT_TRUE(volume->streamNames(file).empty());
        EXPECT_FALSE(hasAttributeList(volume->records().readRecordBytes(file.record)));
        // The unnamed data has to survive while the attributes around it move back into the base
        // record.
        EXPECT_EQ(volume->read(volume->dataStream(file.record), 0), content);
        volume->remove(5, "stroeme.bin");
        EXPECT_EQ(volume->freeBytes(), freeBefore);
        EXPECT_TRUE(noClusterFreeAndUsed(*volume));
    }
    EXPECT_TRUE(allPeersClean(fragmented.image));
}

namespace {
// Records 30 to 33 made and given back, so that the $MFT holds them.
void makeRecordsUpTo33(SmallVolume& small)
{
    std::unique_ptr<NTFSVolume> volume = preparedVolume(small.device);
    std::vector<std::string> names;
    // The condition creates the file, and the body notes its name only if the record is below 33.
    // If the first record is 30, f0 to f2 are noted in the loop.
    while (volume->create(5, "f" + std::to_string(names.size()), false).record < 33)
        names.push_back("f" + std::to_string(names.size()));
    // The file that ended the loop, f3 in that example, exists but has not been noted yet.
    names.push_back("f" + std::to_string(names.size()));
    for (const std::string& name : names)
        volume->remove(5, name);
}
} // namespace

TEST(AttributeList, DamagedListsAreRefusedBeforeAnyWrite)
{
    SKIP_WITHOUT_MKNTFS();
    struct Case {
        const char* what;
        // 1 marks the record as in use, 0 as free.
        std::uint16_t secondFlags;   // of record 32
        // The record that 32 names as its base; only 30 fits the list.
        std::uint64_t secondBase;
        // The first piece covers clusters 0 and 1 of the file, so 2 continues it and 1 overlaps
        // it.
        std::uint64_t secondStartVCN;
        const char* error;
    };
    const Case cases[] = {
        {"pieces that overlap", 1, 30, 1, "Beschädigte Struktur: Attributteile passen nicht zusammen"},
        {"a free record", 0, 30, 2, "Beschädigte Struktur: Attributliste nennt fremden MFT-Eintrag 32"},
        {"another file's record", 1, 33, 2, "Beschädigte Struktur: Attributliste nennt fremden MFT-Eintrag 32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmallVolume small;
        makeRecordsUpTo33(small);
        const AttributeList list({{AttrType::data, "", 0, FileReference(31, 1), 0},
                                  {AttrType::data, "", c.secondStartVCN, FileReference(32, 1), 0}});
        small.writeRecord(30, fileRecord(30, {resident(AttrType::attributeList, "", list.encode())}));
        // The first piece carries the sizes for the whole stream: 16384 bytes allocated are the
        // two clusters here and the two in record 32. The second piece has zeros in their place.
        small.writeRecord(31, fileRecord(31, {extent(4096, AttrType::data, "", {{0, 3000, 2}}, 0, 16384, 16000, 16000)},
                                         1, FileReference(30, 1).pack()));
        small.writeRecord(32, fileRecord(32, {extent(4096, AttrType::data, "", {{c.secondStartVCN, 3010, 2}},
                                                     c.secondStartVCN, 0, 0, 0)},
                                         c.secondFlags, FileReference(c.secondBase, 1).pack()));
        std::unique_ptr<NTFSVolume> volume = preparedVolume(small.device);
        // Copied after the volume was prepared, so the comparison covers only the two refused
        // calls.
        const Bytes before = small.device->bytes;
        // The ten bytes lie wholly in the first, intact piece, yet the damage in the second must
        // stop the write.
        EXPECT_EQ(errorText([&] { volume->write(30, 100, Bytes(10, 1)); }), c.error);
        EXPECT_EQ(errorText([&] { volume->setSize(30, 5, false); }), c.error);
        EXPECT_TRUE(small.device->bytes == before);
    }
    SmallVolume small;
    makeRecordsUpTo33(small);
    // A list that names only its own record is valid but not needed. The write must work and leave
    // the file without it.
    const AttributeList own({{AttrType::data, "", 0, FileReference(30, 1), 0}});
    small.writeRecord(30, fileRecord(30, {resident(AttrType::attributeList, "", own.encode()),
                                          resident(AttrType::data, "", Bytes(20, 7))}));
    std::unique_ptr<NTFSVolume> volume = preparedVolume(small.device);
    volume->write(30, 20, Bytes(10, 8));
    EXPECT_FALSE(hasAttributeList(volume->records().readRecordBytes(30)));
    Bytes expected(20, 7);
    // Twenty bytes of 7 followed by the ten bytes of 8 just written.
    expected.resize(30, 8);
    EXPECT_EQ(volume->readStream(30, ""), expected);
}
