// Create, remove and rename on mkntfs volumes, checked through ntfs-3g,
// ntfsfix and the engine's own listing.
#include <algorithm>
#include <cerrno>
#include <functional>
#include <fstream>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "extension/check/CheckResult.h"
#include "extension/device/ByteView.h"
#include "extension/device/FileDevice.h"
#include "extension/ntfs/NameAttributes.h"
#include "extension/ntfs/RecordEncoding.h"
#include "tests/fixtures/NTFSFixture.h"
#include "tests/ntfs/WritableVolume.h"
using namespace brelvaro::check;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
// Returns paths relative to dir, with a trailing slash on directories, so a file and a folder of
// the same name differ in the set. engineListing builds its strings the same way, which is what
// lets both be compared with one expected set.
std::set<std::string> hostListing(const std::filesystem::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        names.insert(std::filesystem::relative(entry.path(), dir).string() + (entry.is_directory() ? "/" : ""));
    return names;
}

// Walks the engine's own listing depth first, carrying the path so far in prefix. For example, a
// folder "b" found under prefix "a/" adds "a/b/" and is then walked with that string as the new
// prefix.
std::set<std::string> engineListing(NTFSVolume& volume, std::uint64_t directory = 5, const std::string& prefix = "")
{
    std::set<std::string> names;
    for (const DirEntry& entry : volume.list(directory, false)) {
        // Records below 24 are reserved for NTFS system files. Skipping them before the recursion
        // also keeps the walk out of $Extend, whose children can have higher numbers, and out of
        // the root's own "." entry, which would otherwise recurse without end.
        if (entry.recordNumber < 24)
            continue;
        std::string path = prefix + entry.name;
        names.insert(path + (entry.isDirectory ? "/" : ""));
        if (entry.isDirectory)
            for (const std::string& child : engineListing(volume, entry.recordNumber, path + "/"))
                names.insert(child);
    }
    return names;
}

// The parameter is the cluster size in bytes. Each test gets a new image in its own temporary
// directory, so the sizes share no state.
class Namespace : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        // Must come first, since the steps below run the external tools.
        SKIP_WITHOUT_NTFS_TOOLS();
        image = dir / "volume.img";
        runCommand("truncate -s 64M " + shellQuoted(image.string()));
        // -F lets mkntfs format a regular file, -Q skips zeroing the volume and -c sets the
        // cluster size. A failed format is a fatal assertion in SetUp, so the test body does not
        // run on an unformatted image.
        ASSERT_EQ(runCommand("mkntfs -F -Q -q -c " + std::to_string(GetParam()) + " " + shellQuoted(image.string())
                             + " >/dev/null 2>&1")
                      .exitStatus,
                  0);
    }
    // Builds a new volume object from the image file each time, so a later session sees what
    // reached the image and not what an earlier object held in memory. Callers keep the result in
    // an inner block, which ends before peersAgree reads the same image.
    std::unique_ptr<NTFSVolume> open()
    {
        auto volume = std::make_unique<NTFSVolume>(std::make_shared<FileDevice>(image.string(), true));
        volume->prepareForWriting();
        return volume;
    }
    ::testing::AssertionResult peersAgree(const std::set<std::string>& expected)
    {
        // The consistency check comes before the mount, so a damaged image is reported as such and
        // not as a difference in names. Its result is passed on unchanged with its message.
        if (::testing::AssertionResult clean = peersAndCheckerClean(image); !clean)
            return clean;
        // Mounted read-only so that listing the names does not change the image that the next
        // session opens.
        ScopedMount mount(image, "ro");
        std::set<std::string> seen = hostListing(mount.path());
        // The sets are compared by content, while the message gives just their sizes. Equal counts
        // in a failure therefore mean that the names differ, for instance after a rename that did
        // not take effect.
        if (seen != expected)
            return ::testing::AssertionFailure() << "ntfs-3g lists " << seen.size() << " names, expected " << expected.size();
        return ::testing::AssertionSuccess();
    }
    ScopedTempDir dir;
    std::filesystem::path image;
};

// Three sessions on one image: create, rename, remove. The expected set is carried through all of
// them and updated by hand next to each change, then compared with the engine's listing while the
// volume is open and with the other tools once it is closed.
TEST_P(Namespace, ManyFilesTreesRenamesAndRemovals)
{
    std::set<std::string> expected;
    {
        std::unique_ptr<NTFSVolume> volume = open();
        std::uint64_t many = volume->create(5, "many", true).record;
        expected.insert("many/");
        for (int i = 0; i < 2000; ++i) {
            // 7919 and 2000 share no factor, so the remainders visit each number from 0 to 1999
            // once, in scattered order: 0, 1919, 1838 and so on. The directory index thus gets
            // insertions all over its range instead of at its end, and no name repeats.
            std::string name = "Datei-" + std::to_string(i * 7919 % 2000) + ".txt";
            volume->create(many, name, false);
            expected.insert("many/" + name);
        }
        std::uint64_t parent = 5;
        std::string path;
        // Each folder becomes the parent of the next, giving a chain twelve deep. The path keeps
        // its trailing slash, so the expected entries are "ebene0/", "ebene0/ebene1/" and so on.
        for (int depth = 0; depth < 12; ++depth) {
            std::string name = "ebene" + std::to_string(depth);
            parent = volume->create(parent, name, true).record;
            path += name + "/";
            expected.insert(path);
        }
        EXPECT_EQ(engineListing(*volume), expected);
    }
    EXPECT_TRUE(peersAgree(expected));
    {
        std::unique_ptr<NTFSVolume> volume = open();
        std::uint64_t many = volume->lookup("many");
        // Within a directory, case only, and across directories.
        volume->rename(many, "Datei-1.txt", many, "umbenannt.txt");
        // Both spellings match when case is ignored, so the engine has to recognise the entry it
        // finds under the new name as the one being renamed, not as a collision.
        volume->rename(many, "Datei-2.txt", many, "DATEI-2.TXT");
        volume->rename(many, "Datei-3.txt", volume->lookup("ebene0/ebene1"), "verschoben.txt");
        // A folder with its subtree moves under another folder.
        volume->rename(volume->lookup("ebene0/ebene1"), "ebene2", many, "ebene2-neu");
        // The target folder lies inside the folder being moved. Carrying this out would cut the
        // subtree off from the root in a loop, so it must be refused, and the listing below shows
        // that nothing moved.
        EXPECT_EQ(errorText([&] { volume->rename(volume->lookup("many"), "ebene2-neu",
                                                  volume->lookup("many/ebene2-neu/ebene3"), "x"); }),
                  "Nicht möglich: Ordner kann nicht in sich selbst verschoben werden");
        expected.erase("many/Datei-1.txt");
        expected.insert("many/umbenannt.txt");
        expected.erase("many/Datei-2.txt");
        expected.insert("many/DATEI-2.TXT");
        expected.erase("many/Datei-3.txt");
        expected.insert("ebene0/ebene1/verschoben.txt");
        // Moving a folder changes the path of everything beneath it. The new paths gather in a
        // separate set, so the loop does not insert into the set it is walking.
        std::set<std::string> moved;
        for (auto it = expected.begin(); it != expected.end();) {
            if (it->rfind("ebene0/ebene1/ebene2/", 0) == 0) {
                // Swaps the old prefix for the new one: "ebene0/ebene1/ebene2/ebene3/" becomes
                // "many/ebene2-neu/ebene3/". The moved folder's own entry has an empty remainder
                // and becomes "many/ebene2-neu/".
                moved.insert("many/ebene2-neu/" + it->substr(std::string("ebene0/ebene1/ebene2/").size()));
                // erase invalidates the iterator it is given and returns the following one, so the
                // loop advances here and not with an increment.
                it = expected.erase(it);
            } else {
                ++it;
            }
        }
        expected.insert(moved.begin(), moved.end());
        EXPECT_EQ(engineListing(*volume), expected);
    }
    EXPECT_TRUE(peersAgree(expected));
    std::uint64_t freeBefore;
    {
        std::unique_ptr<NTFSVolume> volume = open();
        freeBefore = volume->freeBytes();
        std::uint64_t many = volume->lookup("many");
        std::vector<DirEntry> entries = volume->list(many, false);
        // A fixed seed keeps the removal order repeatable with the same standard library, while
        // the shuffle makes entries leave the index from scattered places.
        std::mt19937 random(7);
        std::shuffle(entries.begin(), entries.end(), random);
        // Tried while the folder still holds entries; remove must refuse it instead of orphaning
        // the contents.
        EXPECT_EQ(errorText([&] { volume->remove(5, "many"); }), "Ordner ist nicht leer");
        for (const DirEntry& entry : entries)
            if (!entry.isDirectory)
                volume->remove(many, entry.name);
        // Drops the files under "many/" and keeps the paths ending in a slash, so "many/" itself
        // and the moved "many/ebene2-neu/" subtree stay expected. The loop above skips directories
        // in the same way.
        for (auto it = expected.begin(); it != expected.end();)
            it = it->rfind("many/", 0) == 0 && it->back() != '/' ? expected.erase(it) : std::next(it);
        EXPECT_EQ(engineListing(*volume), expected);
        EXPECT_TRUE(noClusterFreeAndUsed(*volume));
    }
    EXPECT_TRUE(peersAgree(expected));
    (void)freeBefore;
}

// With the 4096-byte index blocks that mkntfs uses by default, these sizes cover a cluster smaller
// than a block, equal to it and larger than it.
INSTANTIATE_TEST_SUITE_P(ClusterSizes, Namespace, ::testing::Values(512, 4096, 65536));

TEST(NamespaceRules, NamesAndSystemRecords)
{
    SKIP_WITHOUT_MKNTFS();
    SmallVolume small;
    std::unique_ptr<NTFSVolume> volume = preparedVolume(small.device);
    // A null description stands for the too-long message, which is built from the name itself in
    // the loop. The text "no error" marks a name that must be accepted.
    struct Case {
        std::string name;
        const char* description;
    };
    const Case cases[] = {
        {"Akte:1", "Ungültiger Name: \u201EAkte:1\u201C enthält unter Windows verbotene Zeichen"},
        {"tab\there", "Ungültiger Name: \u201Etab\there\u201C enthält unter Windows verbotene Zeichen"},
        {"Bericht.", "Ungültiger Name: darf nicht auf Punkt oder Leerzeichen enden"},
        {"Bericht ", "Ungültiger Name: darf nicht auf Punkt oder Leerzeichen enden"},
        {"..", "Ungültiger Name: .."},
        {"", "Ungültiger Name: "},
        {std::string(256, 'x'), nullptr},
        {std::string(255, 'x'), "no error"},
    };
    for (const Case& c : cases) {
        std::string result = errorText([&] { volume->create(5, c.name, false); });
        if (c.description)
            EXPECT_EQ(result, c.description) << c.name;
        else
            EXPECT_EQ(result, "Name zu lang (mehr als 255 Zeichen): " + c.name);
    }
    // Looking up, removing or renaming by a name no entry can have answers as creating it does.
    const std::string longName = std::string(256, 'n');
    // The limit counts UTF-16 units, not characters. The last call has 254 letters plus one
    // character outside the basic plane, which takes a surrogate pair: 254 + 2 = 256 units,
    // although it is just 255 characters. The third call renames a file that exists, so its error
    // can come from the new name alone.
    const std::function<void()> tooLongCalls[] = {
        [&] { volume->find(5, longName); },
        [&] { volume->remove(5, longName); },
        [&] { volume->rename(5, std::string(255, 'x'), 5, longName); },
        [&] { volume->rename(5, longName, 5, "kurz"); },
        [&] { volume->create(5, std::string(254, 'e') + "\U0001F600", false); },
    };
    for (const auto& call : tooLongCalls) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const NTFSError& error) {
            EXPECT_EQ(error.kind(), NTFSError::Kind::nameTooLong) << error.description();
            EXPECT_EQ(error.posixCode(), ENAMETOOLONG);
        }
    }
    // The refused rename must have left its source entry in place.
    EXPECT_TRUE(volume->find(5, std::string(255, 'x')));
    volume->create(5, "README.TXT", false);
    // Names collide without regard to case, yet the rename on the next line succeeds because the
    // match is the file's own entry. Looking it up by the old spelling then returns the name as
    // now stored.
    EXPECT_EQ(errorText([&] { volume->create(5, "readme.txt", false); }), "\u201Ereadme.txt\u201C existiert bereits");
    volume->rename(5, "README.TXT", 5, "readme.txt");
    EXPECT_EQ(volume->find(5, "README.TXT")->name, "readme.txt");
    EXPECT_EQ(errorText([&] { volume->remove(5, "$MFT"); }), "Systemdatei kann nicht geändert werden");
    EXPECT_EQ(errorText([&] { volume->rename(5, "$Bitmap", 5, "x"); }),
              "Systemdatei kann nicht geändert werden");
    EXPECT_EQ(errorText([&] { volume->remove(5, "fehlt"); }), "Nicht gefunden: fehlt");

    // A new file: link count 1, in use, attributes 10 30 50 80 with instances 0-3.
    std::uint64_t file = volume->create(5, "neu.txt", false).record;
    Bytes bytes = volume->records().readRecordBytes(file);
    // In a file record, offset 16 holds the sequence number, 18 the hard link count and 22 the
    // flags. A flag value of 1 means in use and not a directory.
    EXPECT_EQ(ByteView(bytes).u16(18), 1);
    EXPECT_EQ(ByteView(bytes).u16(22), 1);
    std::vector<std::pair<std::uint32_t, std::uint16_t>> layout;
    // The instance number is at offset 14 of each attribute header. Types and instances are
    // checked as pairs and in order, because attributes in a record are sorted by type.
    for (const RawAttr& a : rawAttributes(bytes).attributes)
        layout.emplace_back(a.type, ByteView(bytes).u16(std::size_t(a.offset) + 14));
    EXPECT_EQ(layout, (std::vector<std::pair<std::uint32_t, std::uint16_t>>{{0x10, 0}, {0x30, 1}, {0x50, 2}, {0x80, 3}}));
    // Name space 0 is POSIX: the file has one long name and no separate DOS name.
    EXPECT_EQ(nameAttributes(bytes).front().nameSpace, 0);
    // A removed record comes back with the next sequence number.
    std::uint16_t sequence = ByteView(bytes).u16(16);
    volume->remove(5, "neu.txt");
    std::uint64_t again = volume->create(5, "wieder.txt", false).record;
    // The sequence check below means something only if the same record was handed out again, so
    // reuse is checked first. A record that had sequence 1 must now show 2.
    EXPECT_EQ(again, file);
    EXPECT_EQ(ByteView(volume->records().readRecordBytes(again)).u16(16), sequence + 1);
    EXPECT_TRUE(noClusterFreeAndUsed(*volume));
}

// A reference kept across the removal of its file names that file, not the
// one that takes the record next: every operation on it is refused as stale
// before it writes anything, while the bare record number reaches the new file.
TEST(NamespaceRules, AReferenceToARemovedFileIsStale)
{
    SKIP_WITHOUT_MKNTFS();
    SmallVolume small;
    std::unique_ptr<NTFSVolume> volume = preparedVolume(small.device);
    // The folder "Weg" is removed so that "Ordner" takes over its record, and "alt" gives way to
    // "neu" in the same manner. That leaves one stale directory reference and one stale file
    // reference, each beside a live file in the same record.
    const FileReference gone = volume->create(NTFSVolume::rootRecord, "Weg", true);
    volume->remove(NTFSVolume::rootRecord, "Weg");
    const FileReference folder = volume->create(NTFSVolume::rootRecord, "Ordner", true);
    const FileReference file = volume->create(folder, "alt", false);
    volume->remove(folder, "alt");
    const FileReference reused = volume->create(folder, "neu", false);
    // These are preconditions, not the result under test: without reuse of the records, the calls
    // below would meet a free record instead of another file's.
    ASSERT_EQ(folder.record, gone.record);
    ASSERT_EQ(reused.record, file.record);
    ASSERT_NE(reused.sequence, file.sequence);

    // Taken after the setup, so the comparison after the loop covers just the refused operations.
    const std::uint64_t writes = volume->writeCount();
    const Bytes data(10, 'x');
    // The stale reference appears in every role: as the file acted on, as the directory to create
    // in or remove from, and as either side of a rename. Reading calls are included, since they
    // would otherwise return the new file's data under the old identity.
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"write", [&] { volume->write(file, 0, data); }},
        {"setSize", [&] { volume->setSize(file, 100, false); }},
        {"trimAllocation", [&] { volume->trimAllocation(file); }},
        {"setTimes", [&] { volume->setTimes(file, std::nullopt, Date(), std::nullopt); }},
        {"setStream", [&] { volume->setStream(file, "s", data); }},
        {"readStream", [&] { volume->readStream(file, "s"); }},
        {"streamNames", [&] { volume->streamNames(file); }},
        {"link", [&] { volume->link(file, folder, "zweit"); }},
        {"link into", [&] { volume->link(reused, gone, "zweit"); }},
        {"currentRecord", [&] { volume->currentRecord(file); }},
        {"create in", [&] { volume->create(gone, "x", false); }},
        {"symlink in", [&] { volume->symlink(gone, "l", "ziel"); }},
        {"remove from", [&] { volume->remove(gone, "neu"); }},
        {"unlink from", [&] { volume->unlink(gone, "neu"); }},
        {"rename from", [&] { volume->rename(gone, "neu", folder, "x"); }},
        {"rename to", [&] { volume->rename(folder, "neu", gone, "x"); }},
    };
    for (const auto& [name, operation] : operations) {
        try {
            operation();
            ADD_FAILURE() << name << " was not refused";
        } catch (const NTFSError& error) {
            EXPECT_EQ(error.kind(), NTFSError::Kind::stale) << name;
            EXPECT_EQ(error.posixCode(), ESTALE) << name;
        }
    }
    EXPECT_EQ(volume->writeCount(), writes);
    // The matching reference writes bytes 0 to 9 and the bare record number writes bytes 10 to 19.
    // A size of 20 shows that both reached the same file.
    volume->write(reused, 0, data);
    volume->write(file.record, 10, data);
    EXPECT_EQ(volume->info(reused.record).size, 20u);
    EXPECT_EQ(volume->current(file.record), reused);
}

// What a rename over another file's name did with that file: the engine
// looks the name up itself, checks the pair and tells the caller the outcome.
TEST(NamespaceRules, RenameOverANameSaysWhatBecameOfTheReplacedFile)
{
    SKIP_WITHOUT_MKNTFS();
    SmallVolume small;
    std::unique_ptr<NTFSVolume> volume = preparedVolume(small.device);
    const std::uint64_t root = NTFSVolume::rootRecord;
    using Outcome = NTFSVolume::Replacement::Outcome;
    // The field open is what the callback answers when asked whether the replaced file is still in
    // use; secondName gives that file another hard link beforehand.
    struct Case {
        const char* name;
        bool open;
        bool secondName;
        Outcome outcome;
    };
    // In the last row open is true, yet the outcome is stillNamed: a file with another name
    // survives whatever the callback would say, so the callback must not be asked at all.
    const Case cases[] = {
        {"freed", false, false, Outcome::freed},
        {"kept", true, false, Outcome::keptOpen},
        {"named", true, true, Outcome::stillNamed},
    };
    for (const Case& c : cases) {
        const std::string source = std::string("neu-") + c.name, target = std::string("alt-") + c.name;
        volume->create(root, source, false);
        const FileReference replacedFile = volume->create(root, target, false);
        if (c.secondName)
            volume->link(replacedFile, root, target + "-zweit");
        int asked = 0;
        // The callback receives the reference of the file losing its name and its answer decides
        // between freeing the record and keeping it. The count in asked proves that it is
        // consulted once when the last name goes, and not at all otherwise.
        std::optional<NTFSVolume::Replacement> replaced
            = volume->rename(root, source, root, target, NTFSVolume::ExistingName::replace, [&](FileReference file) {
                  ++asked;
                  EXPECT_EQ(file, replacedFile) << c.name;
                  return c.open;
              });
        ASSERT_TRUE(replaced) << c.name;
        EXPECT_EQ(replaced->file, replacedFile) << c.name;
        EXPECT_EQ(replaced->outcome, c.outcome) << c.name;
        EXPECT_EQ(asked, c.secondName ? 0 : 1) << c.name;
        // Read by bare record number, because after the freed outcome the old reference no longer
        // names a live file.
        EXPECT_EQ(volume->readRecord(replacedFile.record).inUse(), c.outcome != Outcome::freed) << c.name;
        // keptOpen leaves a record in use with no name pointing to it. It has to be released here,
        // or the check at the end of the test would meet an orphan.
        if (c.outcome == Outcome::keptOpen)
            volume->releaseUnlinked(replacedFile.record);
    }
    // Nothing has the name "frei", so nothing is replaced and the result is empty even though
    // replacing was allowed.
    EXPECT_FALSE(volume->rename(root, "alt-freed", root, "frei", NTFSVolume::ExistingName::replace));

    volume->create(root, "Ordner", true);
    // Replacing needs both sides to be of the same kind, and each mismatch has its own message.
    // The file "alt-named-zweit" is the second link that survived the last case above.
    EXPECT_EQ(errorText([&] { volume->rename(root, "Ordner", root, "alt-named-zweit", NTFSVolume::ExistingName::replace); }),
              "Ist kein Ordner: alt-named-zweit");
    EXPECT_EQ(errorText([&] { volume->rename(root, "alt-named-zweit", root, "Ordner", NTFSVolume::ExistingName::replace); }),
              "Ist ein Ordner: Ordner");
    EXPECT_TRUE(volume->check(false).problems.empty());
}

TEST(NamespaceRules, NewDirectoriesCountIndexBlocks)
{
    SKIP_WITHOUT_MKNTFS();
    struct Case {
        int cluster;
        std::uint8_t clustersPerBlock;
    };
    // The expected byte depends on how the cluster compares with a 4096-byte index block. Up to
    // that size it counts clusters: 4096 / 4096 = 1 and 4096 / 512 = 8. A 65536-byte cluster is
    // larger than the block, so the byte counts 512-byte sectors instead: 4096 / 512 = 8.
    for (Case c : {Case{4096, 1}, Case{512, 8}, Case{65536, 8}}) {
        SmallVolume small(c.cluster);
        std::unique_ptr<NTFSVolume> volume = preparedVolume(small.device);
        std::uint64_t folder = volume->create(5, "ordner", true).record;
        MFTRecord record = volume->readRecord(folder);
        auto root = std::find_if(record.attributes.begin(), record.attributes.end(),
                                 [](const Attribute& a) { return a.type == AttrType::indexRoot; });
        // Fatal, because the next line dereferences the iterator.
        ASSERT_NE(root, record.attributes.end());
        // Offset 12 of the index root value holds the count, after three 32-bit fields: attribute
        // type, collation rule and block size.
        EXPECT_EQ((*root->residentValue)[12], c.clustersPerBlock) << c.cluster;
        EXPECT_TRUE(volume->list(folder, true).empty());
    }
}

TEST(NamespaceRules, LongerNamesMakeRoomInFullRecords)
{
    SKIP_WITHOUT_MKNTFS();
    SmallVolume small;
    std::unique_ptr<NTFSVolume> volume = preparedVolume(small.device);
    std::uint64_t file = volume->create(5, "a", false).record;
    // Fill the record with a resident $DATA so a 255-unit name cannot fit.
    Bytes bytes = volume->records().readRecordBytes(file);
    RawAttributes listed = rawAttributes(bytes);
    // $DATA has the highest type in a new file's record, so it is last. The reference points into
    // listed, which must outlive it, and the offsets in listed describe the bytes as they are
    // before the replacement.
    const RawAttr& data = listed.attributes.back();
    // Offset 28 holds the allocated size of the record and offset 24 the used size, so the
    // difference is the free space.
    std::size_t room = ByteView(bytes).u32(28) - ByteView(bytes).u32(24);
    // The empty $DATA already occupies its header, so a value of room - 8 bytes leaves 8 bytes
    // free. With 600 bytes of room, the value is 592 bytes. The new name needs 255 * 2 = 510 bytes
    // instead of 2.
    replaceAttribute(bytes, std::size_t(data.offset), std::size_t(data.length),
                     encodeResidentAttribute(AttrType::data, "", Bytes(room - 8, 0x5A), 0, false));
    volume->records().writeRecord(file, bytes);
    std::string longName(255, 'L');
    volume->rename(5, "a", 5, longName);
    EXPECT_EQ(volume->lookup(longName), file);
    AttrStream stream = volume->dataStream(file);
    // No resident value means the rename made room by moving the data out to clusters. The next
    // two checks show that the content survived and that the clusters are not also marked free.
    EXPECT_FALSE(stream.residentValue);
    EXPECT_EQ(volume->read(stream, 0), Bytes(room - 8, 0x5A));
    EXPECT_TRUE(noClusterFreeAndUsed(*volume));
}
} // namespace

namespace {
TEST(NamespaceRules, HardLinksAndExtendStayDistinct)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    ScopedTempDir dir;
    std::filesystem::path image = dir / "links.img";
    runCommand("truncate -s 32M " + shellQuoted(image.string()));
    ASSERT_EQ(runCommand("mkntfs -F -Q -q " + shellQuoted(image.string()) + " >/dev/null 2>&1").exitStatus, 0);
    {
        // The inner block ends the mount before the engine opens the image. The stream is a
        // temporary, closed at the end of its statement, so "orig" is complete before it is
        // linked.
        ScopedMount mount(image);
        std::ofstream(mount / "orig") << "eins";
        std::filesystem::create_hard_link(mount / "orig", mount / "ZWEITER");
    }
    NTFSVolume volume(std::make_shared<FileDevice>(image.string(), true));
    volume.prepareForWriting();
    // Another name of the same file is not a change of case.
    EXPECT_EQ(errorText([&] { volume.rename(5, "orig", 5, "zweiter"); }), "\u201Ezweiter\u201C existiert bereits");
    EXPECT_EQ(errorText([&] { volume.rename(5, "orig", 5, "ZWEITER"); }), "\u201EZWEITER\u201C existiert bereits");
    // Here the old and new spelling belong to the same entry, so this is a real change of case and
    // must pass. The other link has to remain on the same record.
    volume.rename(5, "ZWEITER", 5, "zweiter");
    EXPECT_EQ(volume.lookup("zweiter"), volume.lookup("orig"));
    // The $Extend files above record 23 are system files too.
    std::uint64_t extend = volume.lookup("$Extend");
    EXPECT_EQ(errorText([&] { volume.remove(extend, "$Quota"); }),
              "Systemdatei kann nicht geändert werden");
    EXPECT_EQ(errorText([&] { volume.rename(extend, "$ObjId", 5, "objekte"); }),
              "Systemdatei kann nicht geändert werden");
    // The file itself is an ordinary one; the refusal comes from the target directory, so $Extend
    // is protected as a destination as well as a source.
    EXPECT_EQ(errorText([&] { volume.rename(5, "orig", extend, "orig"); }),
              "Systemdatei kann nicht geändert werden");
}
} // namespace
