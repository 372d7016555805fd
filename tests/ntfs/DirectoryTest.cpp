/*
 * Builds directory indexes by hand in the bytes of a small volume and checks how list, find and
 * lookup read them, sound or damaged. The usual path is to encode entries, let writeDirectory
 * place the record and its index blocks, and only then open the volume, so that it reads the
 * finished bytes. Listing walks the whole tree in order, while finding goes down one path, so the
 * same damage can be reported in different words. Errors are compared by their full text.
 */
#include <gtest/gtest.h>

#include "extension/device/ByteView.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/AttributeList.h"
#include "extension/ntfs/DirIndex.h"
#include "extension/ntfs/FileReference.h"
#include "extension/ntfs/Fixups.h"
#include "tests/ntfs/IndexBuilder.h"
#include "tests/ntfs/RecordBuilder.h"
#include "tests/ntfs/SmallVolume.h"
#include "tests/support/ErrorText.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
// A macro and not a function, because GTEST_SKIP returns from the function it stands in and has to
// leave the test itself.
#define NEED_MKNTFS() \
    if (mkntfsMissing()) GTEST_SKIP() << "mkntfs fehlt"


// The blocks are copied here without asking the allocator, so this place has to stay clear of what
// mkntfs has laid out.
constexpr std::uint64_t firstBlockCluster = 3000;

Bytes entry(const std::u16string& name, std::uint64_t record, std::optional<std::uint64_t> child = std::nullopt,
            std::uint8_t nameSpace = 1)
{
    // All entries carry sequence number 1 and name record 5 as the parent, whichever directory
    // they are put in. A child makes the entry point to the block with the names that sort before
    // it. Name space 1 is Win32, 2 is DOS and 3 is both.
    return indexEntry(FileReference(record, 1).pack(), fileNameKey(name, 5, nameSpace), child);
}

// Writes a directory record with the given root entries and INDX blocks
// (block i at VCN i, one 4 KiB cluster each).
void writeDirectory(SmallVolume& small, std::uint64_t number, const Bytes& rootEntries,
                    const std::vector<Bytes>& blockEntries, std::uint32_t blockSize = 4096,
                    std::vector<Bytes> extra = {})
{
    std::vector<Bytes> attributes = {resident(AttrType::indexRoot, "$I30", indexRootValue(blockSize, rootEntries))};
    // Without blocks the record gets no index allocation at all. A root that still points to a
    // child then leads nowhere, which the failure cases make use of.
    if (!blockEntries.empty()) {
        std::uint64_t count = blockEntries.size();
        // One run maps VCN 0 onwards to cluster 3000, so block 1 lies at byte 3001 * 4096 =
        // 12292096. The blocks are always 4 KiB; blockSize changes only what the root claims.
        attributes.push_back(extent(4096, AttrType::indexAllocation, "$I30", {{0, firstBlockCluster, count}}, 0,
                                    count * 4096, count * 4096, count * 4096));
        for (std::size_t i = 0; i < blockEntries.size(); ++i) {
            Bytes block = indexBlock(4096, i, blockEntries[i]);
            // Has to come after the block is complete, because it replaces the last two bytes of
            // every sector with the update sequence number and keeps the originals in the header.
            protectFixups(block);
            std::copy(block.begin(), block.end(),
                      small.device->bytes.begin() + std::ptrdiff_t((firstBlockCluster + i) * 4096));
        }
    }
    attributes.insert(attributes.end(), extra.begin(), extra.end());
    small.writeRecord(number, fileRecord(number, attributes, 0x0003));
}

std::vector<std::string> names(const std::vector<DirEntry>& entries)
{
    std::vector<std::string> out;
    for (const DirEntry& e : entries)
        out.push_back(e.name);
    return out;
}

using Names = std::vector<std::string>;

TEST(Directory, TwoLevelTreeListsInIndexOrderAndFindsIgnoringCase)
{
    NEED_MKNTFS();
    SmallVolume small;
    // The root entry d leads to block 0 with the names before it, and the end entry leads to block
    // 1 with those after it. Reading in order gives a, B~1, c, then d from the root, then the
    // rest.
    writeDirectory(small, 20, concat({entry(u"d", 64, 0), endEntry(1)}),
                   {concat({entry(u"a", 60), entry(u"B~1", 61, std::nullopt, 2), entry(u"c", 62, std::nullopt, 3),
                            endEntry()}),
                    concat({entry(u"README.TXT", 65), entry(u"\U0001F600", 66), endEntry()})});
    std::unique_ptr<NTFSVolume> volume = small.open();
    EXPECT_EQ(names(volume->list(20, true)), (Names{"a", "B~1", "c", "d", "README.TXT", "😀"}));
    // With false the name in DOS name space, B~1, drops out. The entry c is in name space 3, which
    // is Win32 as well, and stays.
    EXPECT_EQ(names(volume->list(20, false)), (Names{"a", "c", "d", "README.TXT", "😀"}));
    // The search ignores case but returns the spelling stored in the index.
    EXPECT_EQ(volume->find(20, "readme.txt")->name, "README.TXT");
    EXPECT_EQ(volume->find(20, "readme.txt")->reference, FileReference(65, 1).pack());
    EXPECT_EQ(volume->find(20, "A")->recordNumber, 60u);
    EXPECT_EQ(volume->find(20, "D")->recordNumber, 64u);
    EXPECT_EQ(volume->find(20, "😀")->recordNumber, 66u);
    EXPECT_FALSE(volume->find(20, "READ.ME"));
    // B~1 begins with this letter, but a beginning is not a match.
    EXPECT_FALSE(volume->find(20, "b"));

    // Exactly: only the stored spelling, at both ends of the tree and in the root.
    constexpr NTFSVolume::Match exact = NTFSVolume::Match::exact;
    EXPECT_FALSE(volume->find(20, "readme.txt", exact));
    EXPECT_EQ(volume->find(20, "README.TXT", exact)->recordNumber, 65u);
    EXPECT_EQ(volume->find(20, "a", exact)->recordNumber, 60u);
    EXPECT_FALSE(volume->find(20, "A", exact));
    EXPECT_EQ(volume->find(20, "d", exact)->recordNumber, 64u);
    EXPECT_EQ(volume->find(20, "😀", exact)->recordNumber, 66u);
}

TEST(Directory, ListingsShowEveryNameButTheSystemFilesAndTheRootItself)
{
    struct Case {
        const char* name;
        std::uint64_t record;
        bool listed;
    };
    // Neither the name nor the number is enough to hide an entry: datei is shown in record 20, and
    // $eigen in record 64. $Reserviert in 23 and $Quota in 24 mark the border for names that start
    // with a dollar sign.
    const Case cases[] = {
        {"$MFT", 0, false},      {".", 5, false},         {"$Extend", 11, false},  {"$Reserviert", 23, false},
        {"datei", 20, true},     {"$Quota", 24, true},    {"$eigen", 64, true},    {"datei", 64, true},
    };
    for (const Case& c : cases) {
        DirEntry entry;
        entry.name = c.name;
        entry.recordNumber = c.record;
        EXPECT_EQ(isListed(entry), c.listed) << c.name << " in " << c.record;
    }
}

TEST(Directory, Failures)
{
    NEED_MKNTFS();
    const Bytes leaf = concat({entry(u"a", 60), endEntry()});
    struct Case {
        // Runs before the volume is opened. Where it does nothing, the case uses the volume as
        // mkntfs made it.
        std::function<void(SmallVolume&)> build;
        std::function<void(NTFSVolume&)> call;
        const char* description;
    };
    auto list20 = [](NTFSVolume& v) { v.list(20, true); };
    // The name zzz sorts after the entries used here, so the search passes them and has to follow
    // the end entry, or notice that there is none.
    auto find20 = [](NTFSVolume& v) { v.find(20, "zzz"); };
    // In the second case block 0 points back to itself, which would keep a walk going for ever if
    // visited blocks were not recognised. The child UINT64_MAX tests a block number whose byte
    // position does not fit into 64 bits.
    const Case cases[] = {
        {[](SmallVolume& s) { writeDirectory(s, 20, endEntry(0), {}); }, list20, "Beschädigte Struktur: Indexbaum"},
        {[](SmallVolume& s) { writeDirectory(s, 20, endEntry(0), {endEntry(0)}); }, list20,
         "Beschädigte Struktur: Indexbaum"},
        {[&](SmallVolume& s) { writeDirectory(s, 20, endEntry(7), {leaf}); }, list20,
         "Beschädigte Struktur: Indexblock 7 fehlt"},
        {[&](SmallVolume& s) { writeDirectory(s, 20, endEntry(UINT64_MAX), {leaf}); }, list20,
         "Beschädigte Struktur: Indexblock 18446744073709551615 fehlt"},
        {[&](SmallVolume& s) { writeDirectory(s, 20, endEntry(7), {leaf}); }, find20,
         "Beschädigte Struktur: Indexblock 7 fehlt"},
        {[](SmallVolume& s) { writeDirectory(s, 20, endEntry(0), {}); }, find20,
         "Beschädigte Struktur: Indexblöcke fehlen"},
        {[](SmallVolume& s) {
             Bytes bad = endEntry();
             // Offset 8 holds the length of the entry. Eight bytes is less than the 16-byte header
             // that an entry begins with, so stepping on by it would land inside the header.
             bad[8] = 8;
             writeDirectory(s, 20, bad, {});
         },
         list20, "Beschädigte Struktur: Indexeintrag"},
        {[](SmallVolume& s) { writeDirectory(s, 20, entry(u"a", 60), {}); }, find20,
         "Beschädigte Struktur: Index ohne Schlusseintrag"},
        {[](SmallVolume& s) { writeDirectory(s, 20, endEntry(), {}, 3000); }, list20,
         "Beschädigte Struktur: Indexblockgröße 3000"},
        {[](SmallVolume&) {}, [](NTFSVolume& v) { v.find(10, "x"); }, "Nicht gefunden: Eintrag 10 ist kein Ordner"},
        {[](SmallVolume&) {}, [](NTFSVolume& v) { v.list(10, false); },
         "Beschädigte Struktur: Eintrag 10 ist kein Verzeichnis"},
        {[](SmallVolume& s) { s.writeRecord(20, fileRecord(20, {}, 0x0003)); }, find20,
         "Beschädigte Struktur: Ordner 20 ohne Index"},
        {[](SmallVolume& s) { s.writeRecord(17, fileRecord(17, {}, 0)); }, [](NTFSVolume& v) { v.list(17, true); },
         "Nicht gefunden: MFT-Eintrag 17 ist frei"},
    };
    for (const Case& c : cases) {
        SmallVolume small;
        c.build(small);
        std::unique_ptr<NTFSVolume> volume = small.open();
        EXPECT_EQ(errorText([&] { c.call(*volume); }), c.description);
    }

    // A root whose entries stop exactly at the node end without an end entry
    // still lists; the strict parser of the index refuses it.
    SmallVolume small;
    writeDirectory(small, 20, entry(u"a", 60), {});
    EXPECT_EQ(names(small.open()->list(20, true)), Names{"a"});

    // The node end may not lie beyond the root value.
    Bytes record = fileRecord(20, {resident(AttrType::indexRoot, "$I30", indexRootValue(4096, endEntry()))}, 3);
    // Adds up to the field that says where the node's entries end: the start of the attribute, the
    // value offset stored at byte 20, 16 bytes of index root header, then 4 into the node header.
    // The value 4000 reaches far beyond this small root.
    for (const RawAttr& a : rawAttributes(record).attributes)
        setU32(record, 4000, std::size_t(a.offset) + ByteView(record).u16(std::size_t(a.offset) + 20) + 16 + 4);
    small.writeRecord(20, record);
    EXPECT_EQ(errorText([&] { small.open()->list(20, true); }), "Beschädigte Struktur: Indexlänge");
}

// The walk remembers the blocks it has been to, not a bit for every block the
// allocation's size from disk could hold: a size of 2^60 bytes allocates nothing.
TEST(Directory, AnAllocationSizeFromDiskSizesNoBuffer)
{
    NEED_MKNTFS();
    SmallVolume small;
    const Bytes leaf = concat({entry(u"a", 60), endEntry()});
    // Puts the leaf block on the device. The record written here is replaced below by one that
    // claims the huge size but still maps just this one cluster.
    writeDirectory(small, 20, endEntry(0), {leaf});
    // With blocks of 4096 bytes this would be 2^48 blocks, and one bit for each would take 2^45
    // bytes, or 32 TiB.
    const std::uint64_t huge = std::uint64_t(1) << 60;
    std::vector<Bytes> attributes = {resident(AttrType::indexRoot, "$I30", indexRootValue(4096, endEntry(0))),
                                     extent(4096, AttrType::indexAllocation, "$I30", {{0, firstBlockCluster, 1}}, 0,
                                            huge, huge, huge)};
    small.writeRecord(20, fileRecord(20, attributes, 0x0003));
    std::unique_ptr<NTFSVolume> volume = small.open();
    EXPECT_EQ(names(volume->list(20, true)), Names{"a"});
}

TEST(Directory, TreesDeeperThan32LevelsAreRefused)
{
    NEED_MKNTFS();
    // The root counts as a level: 31 blocks below it make 32 levels, which is still accepted, and
    // 32 blocks make 33.
    for (std::size_t blocks : {31u, 32u}) {
        SmallVolume small;
        std::vector<Bytes> chain;
        // Each block holds only an end entry that leads to the next one, so every block adds a
        // level. The last block has the single name, and both find and list must go all the way
        // down to reach it.
        for (std::size_t i = 0; i + 1 < blocks; ++i)
            chain.push_back(endEntry(i + 1));
        chain.push_back(concat({entry(u"bottom", 70), endEntry()}));
        writeDirectory(small, 20, endEntry(0), chain);
        std::unique_ptr<NTFSVolume> volume = small.open();
        if (blocks == 31) {
            EXPECT_EQ(volume->find(20, "BOTTOM")->recordNumber, 70u);
            EXPECT_EQ(names(volume->list(20, true)), Names{"bottom"});
        } else {
            EXPECT_EQ(errorText([&] { volume->find(20, "bottom"); }), "Beschädigte Struktur: Indexbaum zu tief");
            EXPECT_EQ(errorText([&] { volume->list(20, true); }), "Beschädigte Struktur: Indexbaum zu tief");
        }
    }
}

TEST(Directory, FindFallsBackToTheListingForDirectoriesWithAttributeLists)
{
    NEED_MKNTFS();
    // The index in the base record, and its root listed in another record.
    for (std::uint64_t rootRecord : {std::uint64_t(20), std::uint64_t(21)}) {
        SmallVolume small;
        // The list has one entry, which says in which record the index root is. With 20 it is the
        // directory's own record, which DirIndex accepts; with 21 it refuses to edit the
        // directory.
        const AttributeList list({{AttrType::indexRoot, "$I30", 0, FileReference(rootRecord, 1), 0}});
        writeDirectory(small, 20, concat({entry(u"Straße", 60), endEntry()}), {}, 4096,
                       {resident(AttrType::attributeList, "", list.encode())});
        std::unique_ptr<NTFSVolume> volume = small.open();
        volume->loadUpcase();
        if (rootRecord != 20) {
            EXPECT_EQ(errorText([&] { DirIndex(*volume, 20); }),
                      "Noch nicht unterstützt: Schreiben in sehr große Ordner (ausgelagerte Attribute)");
            continue;
        }
        // The text "no error" is what errorText gives back when nothing was thrown, so this line
        // checks that the index opens.
        EXPECT_EQ(errorText([&] { DirIndex(*volume, 20); }), "no error");
        // STRASSE has seven units and Straße six, so a comparison unit by unit cannot make them
        // equal.
        EXPECT_EQ(volume->find(20, "STRASSE"), std::nullopt); // up-casing maps unit by unit
        EXPECT_EQ(volume->find(20, "STRAßE")->recordNumber, 60u);
    }
}

TEST(Directory, LookupResolvesPaths)
{
    NEED_MKNTFS();
    SmallVolume small;
    // The last argument marks the entry as a directory, since the paths below lead on through most
    // of these names.
    auto dir = [](const char16_t* name, std::uint64_t record) {
        return indexEntry(FileReference(record, 1).pack(), fileNameKey(name, 5, 1, true));
    };
    // Replaces the volume's root directory, record 5, where lookup starts. The tree is a (20) with
    // A (23) and b (21) in it, and Ça (22) inside b.
    writeDirectory(small, 5, concat({dir(u"a", 20), endEntry()}), {});
    writeDirectory(small, 20, concat({dir(u"A", 23), dir(u"b", 21), endEntry()}), {});
    writeDirectory(small, 21, concat({dir(u"Ça", 22), endEntry()}), {});
    writeDirectory(small, 22, endEntry(), {});
    writeDirectory(small, 23, endEntry(), {});
    std::unique_ptr<NTFSVolume> volume = small.open();
    EXPECT_EQ(volume->lookup("a/b/Ça"), 22u);
    // Empty parts from doubled, leading or trailing slashes are skipped, and so is a single dot.
    EXPECT_EQ(volume->lookup("/a//b/./Ça/"), 22u);
    EXPECT_EQ(volume->lookup("a/B/ça"), 22u);           // full lower-casing, not the up-case table
    EXPECT_EQ(volume->lookup("a/b/C\u0327a"), 22u);     // canonically equivalent
    EXPECT_EQ(volume->lookup("a/A"), 23u);              // an exact match wins over a case variant
    EXPECT_EQ(volume->lookup(""), 5u);
    EXPECT_EQ(volume->lookup("/"), 5u);
    // Two dots are not followed to the parent but looked for like a name, and the message repeats
    // the whole path as it was given.
    EXPECT_EQ(errorText([&] { volume->lookup("a/../a"); }), "Nicht gefunden: a/../a");
}
} // namespace
