// Symbolic links as reparse points: the value's parser against damaged
// data, the translation of targets both ways, and links made on mkntfs
// volumes, checked by ntfsfix and our checker.
#include <gtest/gtest.h>

#include "extension/check/CheckResult.h"
#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"
#include "extension/device/FileDevice.h"
#include "extension/device/Unicode.h"
#include "extension/ntfs/DirEntry.h"
#include "extension/ntfs/FileNameValue.h"
#include "extension/ntfs/FileReference.h"
#include "extension/ntfs/LinkTarget.h"
#include "extension/ntfs/MFTRecord.h"
#include "extension/ntfs/NameAttributes.h"
#include "extension/ntfs/RecordEncoding.h"
#include "extension/ntfs/ReparseIndex.h"
#include "extension/ntfs/ReparsePoint.h"
#include "tests/fixtures/NTFSFixture.h"
#include "tests/ntfs/WritableVolume.h"
using namespace brelvaro::check;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
// Flags of 0 mean an absolute target. otherData stays empty, since a link or mount point is
// described by its two names alone.
ReparsePoint linkPoint(std::uint32_t tag, std::u16string substitute, std::u16string print, std::uint32_t flags = 0)
{
    ReparsePoint point;
    point.tag = tag;
    point.substituteName = std::move(substitute);
    point.printName = std::move(print);
    point.flags = flags;
    return point;
}

TEST(ReparsePointValue, EncodesAndParsesEachKind)
{
    ReparsePoint other;
    // A tag that is neither link nor mount point keeps its payload as raw bytes in otherData, with
    // both names empty.
    other.tag = 0x80000017; // compressed by Windows
    other.otherData = {1, 2, 3, 4, 5, 6, 7, 8};
    // The mount point leaves its flags at 0 because its on-disk form has no flags field, and its
    // paths start four bytes earlier than those of a symbolic link.
    const ReparsePoint points[] = {
        linkPoint(ReparsePoint::symbolicLinkTag, u"..\\lib\\a.so", u"..\\lib\\a.so", ReparsePoint::relativeFlag),
        linkPoint(ReparsePoint::symbolicLinkTag, u"\\??\\C:\\Users", u"C:\\Users"),
        linkPoint(ReparsePoint::mountPointTag, u"\\??\\D:\\Daten\\", u"D:\\Daten\\"),
        other,
    };
    for (const ReparsePoint& point : points) {
        ReparsePoint parsed = ReparsePoint::parse(point.encode());
        EXPECT_EQ(parsed.tag, point.tag);
        EXPECT_EQ(parsed.substituteName, point.substituteName);
        EXPECT_EQ(parsed.printName, point.printName);
        EXPECT_EQ(parsed.flags, point.flags);
        EXPECT_EQ(parsed.otherData, point.otherData);
    }
    // Windows' layout: tag, data length, the four path fields, the flags, then the paths.
    Bytes encoded = points[0].encode();
    ByteView view(encoded);
    EXPECT_EQ(view.u32(0), 0xA000000Cu);
    // The data length does not count the 8-byte header made of tag, length and reserved word.
    EXPECT_EQ(view.u16(4), encoded.size() - 8);
    // Offsets count from the start of the path area and lengths are in bytes. The name has 11
    // units, so the substitute name is 0 to 22 and the print name begins at 22 with another 22.
    EXPECT_EQ(view.u16(8), 0);
    EXPECT_EQ(view.u16(10), 22);
    EXPECT_EQ(view.u16(12), 22);
    EXPECT_EQ(view.u16(14), 22);
    EXPECT_EQ(view.u32(16), 1u);
    // The path area of a symbolic link starts at 20, behind the 8-byte header, four 16-bit path
    // fields and the 32-bit flags.
    EXPECT_EQ(view.utf16String(20, 11), "..\\lib\\a.so");
}

TEST(ReparsePointValue, DamagedDataIsCorrupt)
{
    // Each name takes 6 bytes, so the value has 20 + 12 = 32 bytes and a data length of 24. The
    // damage below is measured against this layout.
    const Bytes valid =
        linkPoint(ReparsePoint::symbolicLinkTag, u"a\\b", u"a\\b", ReparsePoint::relativeFlag).encode();
    // Each damage is meant to trip one check. The value cut to 12 bytes gets a matching data
    // length of 4, so only the missing path fields are wrong. The odd length 5 lies within the
    // data. The print name's 6 + 0xFFFE would wrap to 4 in 16 bits and seem to fit. setU16 takes
    // the value first, then the offset.
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    } cases[] = {
        {"shorter than the header", [](Bytes& v) { v.resize(6); }},
        {"data length past the end", [](Bytes& v) { setU16(v, 0xFFFF, 4); }},
        {"no room for the path fields", [](Bytes& v) { v.resize(12); setU16(v, 4, 4); }},
        {"substitute name past the end", [](Bytes& v) { setU16(v, 0xFFF0, 8); }},
        {"huge print name", [](Bytes& v) { setU16(v, 0xFFFE, 14); }},
        {"odd length", [](Bytes& v) { setU16(v, 5, 10); }},
        {"longer than a reparse point may be", [](Bytes& v) { v.resize(ReparsePoint::maxValueBytes + 1); }},
    };
    for (const Case& c : cases) {
        Bytes value = valid;
        c.damage(value);
        try {
            // Reaching the next line means that the damaged value was accepted. An exception other
            // than NTFSError is not caught here and fails the test as well.
            ReparsePoint::parse(value);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const NTFSError& error) {
            EXPECT_EQ(error.kind(), NTFSError::Kind::corrupt) << c.what;
        }
    }
}

TEST(LinkTargets, HostTargetsAreStoredAsWindowsStoresThem)
{
    // A relative target gets backslashes and the relative flag. An absolute one is stored as it
    // stands, with its slashes and flags 0, and that form is how it is told from a Windows path
    // when read back.
    struct Case {
        const char* target;
        std::u16string stored;
        std::uint32_t flags;
    } cases[] = {
        {"libc.so.6", u"libc.so.6", ReparsePoint::relativeFlag},
        {"../lib/x86_64-linux-gnu/libz.so.1", u"..\\lib\\x86_64-linux-gnu\\libz.so.1", ReparsePoint::relativeFlag},
        {"/usr/lib/os-release", u"/usr/lib/os-release", 0},
        {"/", u"/", 0},
    };
    for (const Case& c : cases) {
        ReparsePoint point = symbolicLinkPoint(c.target);
        EXPECT_EQ(point.tag, ReparsePoint::symbolicLinkTag);
        EXPECT_EQ(point.substituteName, c.stored) << c.target;
        EXPECT_EQ(point.printName, c.stored) << c.target;
        EXPECT_EQ(point.flags, c.flags) << c.target;
        // The depth of 3 must not matter here: neither a relative target nor an absolute host path
        // gets any "../" put in front.
        EXPECT_EQ(hostLinkTarget(point, 3), c.target);
    }
    EXPECT_THROW(symbolicLinkPoint(""), NTFSError);
    // One unit beyond the limit. Each 'a' is one UTF-16 unit, so the string length equals the unit
    // count.
    EXPECT_THROW(symbolicLinkPoint(std::string(maxLinkTargetUnits + 1, 'a')), NTFSError);
}

TEST(LinkTargets, WindowsTargetsStayOnTheVolume)
{
    const std::uint32_t link = ReparsePoint::symbolicLinkTag;
    const std::uint32_t junction = ReparsePoint::mountPointTag;
    // depth is the number of folders between the volume's root and the link, and each one becomes
    // a "../". With depth 2, C:\Users\Public loses its prefix and drive and turns into
    // ../../Users/Public.
    struct Case {
        ReparsePoint point;
        std::size_t depth;
        const char* shown;
    } cases[] = {
        {linkPoint(link, u"\\??\\C:\\Users\\Public", u"C:\\Users\\Public"), 0, "Users/Public"},
        {linkPoint(link, u"\\??\\C:\\Users\\Public", u"C:\\Users\\Public"), 2, "../../Users/Public"},
        {linkPoint(junction, u"\\??\\D:\\Daten\\", u"D:\\Daten\\"), 1, "../Daten"},
        {linkPoint(junction, u"\\??\\C:\\", u"C:\\"), 0, "."},
        {linkPoint(junction, u"\\??\\C:\\", u"C:\\"), 2, "../.."},
        {linkPoint(link, u"\\??\\C:\\..\\..\\etc\\passwd", u"C:\\..\\..\\etc\\passwd"), 1, "../etc/passwd"},
        {linkPoint(link, u"\\??\\UNC\\server\\share", u"\\\\server\\share"), 1, "\\\\server\\share"},
        {linkPoint(link, u"\\Users\\Public", u"\\Users\\Public", ReparsePoint::relativeFlag), 1, "../Users/Public"},
        {linkPoint(junction, u"\\??\\Volume{0b1c}\\", u""), 1, "\\??\\Volume{0b1c}\\"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hostLinkTarget(c.point, c.depth), c.shown) << utf8FromUTF16(c.point.substituteName);
}

// Gives each test a freshly formatted volume of its own, opened and prepared, so a test can begin
// with a change. Tests that hand the image to outside tools flush and reset the volume first.
class SymbolicLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_NTFS_TOOLS();
        image = dir / "volume.img";
        runCommand("truncate -s 32M " + shellQuoted(image.string()));
        // -F is needed because the target is a plain file and not a block device, and -Q skips
        // zeroing it. If formatting fails, the ASSERT ends SetUp and the test body does not run
        // with a null volume.
        ASSERT_EQ(runCommand("mkntfs -F -Q -q " + shellQuoted(image.string()) + " >/dev/null 2>&1").exitStatus, 0);
        volume = std::make_unique<NTFSVolume>(std::make_shared<FileDevice>(image.string(), true));
        volume->prepareForWriting();
    }
    std::uint64_t referenceOf(std::uint64_t record)
    {
        // A reference is the record number together with the record's sequence number, read here
        // from the record as it is stored at this moment.
        return FileReference(record,
                             ByteView(volume->records().readRecordBytes(record)).u16(RecordField::sequence)).pack();
    }
    bool listed(std::uint64_t record)
    {
        ReparseIndexKey key{ReparsePoint::symbolicLinkTag, referenceOf(record)};
        // The keys are read from the index anew on each call, so the answer reflects the changes
        // made just before.
        std::vector<ReparseIndexKey> keys = ReparseIndex(*volume).keys();
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    }
    // Members are destroyed in reverse order, so the volume goes before the directory that holds
    // its image.
    ScopedTempDir dir;
    std::filesystem::path image;
    std::unique_ptr<NTFSVolume> volume;
};

TEST_F(SymbolicLink, RecordEntryAndListCarryTheLink)
{
    const std::uint64_t folder = volume->create(NTFSVolume::rootRecord, "d", true).record;
    const std::uint64_t relative = volume->symlink(folder, "rel", "../ziel/datei.txt").record;
    const std::uint64_t absolute = volume->symlink(NTFSVolume::rootRecord, "abs", "/usr/lib/os-release").record;
    EXPECT_EQ(volume->linkTarget(relative), "../ziel/datei.txt");
    EXPECT_EQ(volume->linkTarget(absolute), "/usr/lib/os-release");
    // A record without a reparse point is no error: the target is simply absent.
    EXPECT_EQ(volume->linkTarget(folder), std::nullopt);

    MFTRecord parsed = volume->readRecord(relative);
    std::optional<ReparsePoint> point = volume->reparsePoint(parsed);
    ASSERT_TRUE(point);
    EXPECT_EQ(point->tag, ReparsePoint::symbolicLinkTag);
    EXPECT_TRUE(point->isRelative());
    EXPECT_EQ(point->substituteName, u"..\\ziel\\datei.txt");
    // 0x420 is the reparse point attribute 0x400 plus the archive attribute 0x20. The name
    // attribute checked below must carry the same value.
    EXPECT_EQ(volume->info(relative).windowsAttributes, 0x420u);
    std::vector<NameAttr> names = nameAttributes(volume->records().readRecordBytes(relative));
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(ByteView(names[0].value).u32(FileNameValue::attributesAt), 0x420u);
    // In the name attribute, the reparse field holds the tag itself.
    EXPECT_EQ(ByteView(names[0].value).u32(FileNameValue::reparseAt), ReparsePoint::symbolicLinkTag);
    // find() answers from the folder's index, so this checks the copy in the directory entry and
    // not the record.
    std::optional<DirEntry> entry = volume->find(folder, "rel");
    ASSERT_TRUE(entry);
    EXPECT_TRUE(isLinkEntry(*entry));
    EXPECT_FALSE(isLinkEntry(*volume->find(NTFSVolume::rootRecord, "d")));
    EXPECT_TRUE(listed(relative));
    EXPECT_TRUE(listed(absolute));

    // Moved, the link keeps its target and its place in the list; removed, it leaves both.
    volume->rename(folder, "rel", NTFSVolume::rootRecord, "moved");
    EXPECT_TRUE(isLinkEntry(*volume->find(NTFSVolume::rootRecord, "moved")));
    EXPECT_EQ(volume->linkTarget(relative), "../ziel/datei.txt");
    // This has to be taken before the removal, since freeing a record may change the sequence
    // number that is part of its key.
    const std::uint64_t absoluteReference = referenceOf(absolute);
    volume->remove(NTFSVolume::rootRecord, "abs");
    EXPECT_FALSE(volume->readRecord(absolute).inUse());
    std::vector<ReparseIndexKey> keys = ReparseIndex(*volume).keys();
    // The one key left must belong to the moved link, as the next check rules out the other. A key
    // consists of tag and reference without a name, so renaming gives no cause to change it.
    EXPECT_EQ(keys.size(), 1u);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), ReparseIndexKey{ReparsePoint::symbolicLinkTag, absoluteReference}),
              0);
    // Everything has to reach the image and the volume has to be closed before the checkers open
    // the file by its path.
    volume->flush();
    volume.reset();
    EXPECT_TRUE(peersAndCheckerClean(image));
}

TEST_F(SymbolicLink, ManyLinksOutgrowTheListWithoutHarm)
{
    // $Reparse's index root holds a few dozen entries; further links are made all the same.
    for (int i = 0; i < 60; ++i)
        volume->symlink(NTFSVolume::rootRecord, "l" + std::to_string(i), "ziel" + std::to_string(i));
    // The last link made is the one most likely to have found the index root full, and its target
    // must be readable all the same.
    EXPECT_EQ(volume->linkTarget(volume->find(NTFSVolume::rootRecord, "l59")->recordNumber), "ziel59");
    // Only a lower bound, since how many keys fit depends on the room in the record that holds the
    // index root.
    EXPECT_GT(ReparseIndex(*volume).keys().size(), 10u);
    // This removes links that got a key and links that did not, so a missing key must not make the
    // removal fail.
    for (int i = 0; i < 60; ++i)
        volume->remove(NTFSVolume::rootRecord, "l" + std::to_string(i));
    EXPECT_TRUE(ReparseIndex(*volume).keys().empty());
    volume->flush();
    volume.reset();
    EXPECT_TRUE(peersAndCheckerClean(image));
}

TEST_F(SymbolicLink, LongTargetsGoToClustersOfTheirOwn)
{
    // The target has 1 + 3000 + 5 = 3006 units. Stored as substitute and print name at two bytes a
    // unit, it takes about 12 KB, far more than an MFT record can hold.
    const std::string target = "/" + std::string(3000, 'z') + "/ende";
    volume->create(NTFSVolume::rootRecord, "erst", false); // the $MFT grows for the first new record
    // Counted only after the first file was made. Otherwise the clusters by which the $MFT grew
    // would be missing from the comparison after the removal.
    const std::uint64_t before = volume->clusters().freeClusterCount();
    const std::uint64_t record = volume->symlink(NTFSVolume::rootRecord, "lang", target).record;
    EXPECT_LT(volume->clusters().freeClusterCount(), before);
    EXPECT_EQ(volume->linkTarget(record), target);
    EXPECT_TRUE(noClusterFreeAndUsed(*volume));
    volume->remove(NTFSVolume::rootRecord, "lang");
    EXPECT_EQ(volume->clusters().freeClusterCount(), before);
    // This link stays, so the checkers below also see reparse data kept in clusters: 2000 units
    // stored twice make 8000 bytes plus the header.
    volume->symlink(NTFSVolume::rootRecord, "bleibt", std::string(2000, 'r'));
    volume->flush();
    volume.reset();
    EXPECT_TRUE(peersAndCheckerClean(image));
}

TEST_F(SymbolicLink, DamagedReparseDataIsAnErrorNotACrash)
{
    const std::uint64_t record = volume->symlink(NTFSVolume::rootRecord, "l", "ziel").record;
    Bytes bytes = volume->records().readRecordBytes(record);
    for (const RawAttr& raw : rawAttributes(bytes).attributes)
        if (raw.type == AttrType::reparsePoint) {
            // The short target keeps the attribute's value inside the record, so the value begins
            // at the attribute's offset plus the value offset from its header.
            const std::size_t value = std::size_t(raw.offset) + ByteView(bytes).u16(std::size_t(raw.offset) + AttrField::valueOffset);
            // Only the offset of the substitute name changes, to a place far outside the data. Tag
            // and lengths stay valid, so the parser gets as far as the bounds of the name.
            setU16(bytes, 0x7FF0, value + ReparseField::substituteOffset);
        }
    // Written straight to the record, because symlink() would only produce well-formed data.
    volume->records().writeRecord(record, bytes);
    EXPECT_THROW(volume->linkTarget(record), NTFSError);
    // The checker names the record; a valid link beside it passes.
    volume->symlink(NTFSVolume::rootRecord, "gut", "ziel");
    NTFSVolume::CheckResult result = volume->check(false);
    // Exactly one problem, so the valid link adds none and the damage is not reported twice. The
    // ASSERT also guards the index below.
    ASSERT_EQ(result.problems.size(), 1u);
    // c0 is the type of the reparse point attribute in hexadecimal.
    EXPECT_EQ(result.problems[0], "MFT-Eintrag " + std::to_string(record)
                                      + ", Attribut c0: Beschädigte Struktur: Analysepunkt: Ersatzname außerhalb der Daten");
}
} // namespace
