/*
 * Sends a volume mounted over bytes in memory the requests a host would send, and compares error
 * codes, contents, attributes and log lines with what is expected. Tests on the VolumeTest fixture
 * get a fresh volume and log each; the others build their own, on a resource that is read-only,
 * prepared beforehand or made to fail. Where the bytes on the disk matter, a second NTFSVolume
 * reads the same resource without going through the mounted one. Several tests that change names
 * or records end with the engine's own check, some also with ntfsfix, since a request can answer
 * well and still leave damaged structures.
 */
#include <algorithm>
#include <cerrno>
#include <functional>
#include <set>
#include <unistd.h>

#include <gtest/gtest.h>

#include "extension/check/CheckResult.h"
#include "extension/fskit/FSKitDevice.h"
#include "extension/fskit/XattrNames.h"
#include "platform/fskit/FSError.h"
#include "tests/fskit/DriverHarness.h"
using namespace brelvaro::check;
using namespace brelvaro::framework;
using namespace brelvaro::fskit;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
class VolumeTest : public ::testing::Test {
protected:
    VolumeTest() { log.clear(); } // the load's own lines

    // The order of these three counts: the log is built before the volume, so it receives the
    // lines of the load, and destroyed after it, so it receives those of the teardown too.
    TestContainer container;
    LogCapture log;
    MountedVolume mounted;

    // For files and directories made by a test the file identifier is the record number. The root
    // differs: it answers 2.
    std::uint64_t recordOf(const FSItemRef& item) { return mounted.attributes(item).attributes.fileID; }
    std::vector<std::string> names(const Listing& listing)
    {
        std::vector<std::string> result;
        for (const PackedEntry& entry : listing.entries)
            result.push_back(entry.name);
        return result;
    }
    // Any error counts as absent, not just ENOENT.
    bool exists(const FSItemRef& directory, const std::string& name) { return mounted.lookup(directory, name).error == 0; }
};

TEST_F(VolumeTest, LookupIgnoresCaseAndAnswersTheStoredName)
{
    FSItemRef made = mounted.file("README.txt");
    ItemAnswer found = mounted.lookup(mounted.root, "Readme.TXT");
    EXPECT_EQ(found.error, 0);
    EXPECT_EQ(found.item, made);
    EXPECT_EQ(found.name, "README.txt");

    mounted.file("caf\u00E9");
    EXPECT_EQ(mounted.lookup(mounted.root, "cafe\u0301").name, "caf\u00E9"); // decomposed on the way in

    // Cleared so that the last check sees these two lookups alone: a name that is not found is an
    // ordinary answer and leaves no line in the log.
    log.clear();
    EXPECT_EQ(mounted.lookup(mounted.root, "missing").error, ENOENT);
    EXPECT_EQ(mounted.lookup(made, "x").error, ENOENT); // not a directory
    EXPECT_TRUE(log.messages().empty());
}

TEST_F(VolumeTest, EnumerationListsDotsThenUserEntriesInIndexOrder)
{
    // Created in another order than the index holds them, so that record order would differ.
    FSItemRef b = mounted.file("b"), a = mounted.file("a");
    FSItemRef directory = mounted.create(mounted.root, "d", FSItemType::directory).item;

    Listing plain = mounted.list(mounted.root, 0, false);
    EXPECT_EQ(plain.error, 0);
    EXPECT_EQ(names(plain), (std::vector<std::string>{".", "..", "a", "b", "d"}));
    // Identifier 2 is the root and 1 its parent, which has no item in the volume. In the directory
    // below, ".." is therefore 2.
    EXPECT_EQ(plain.entries[0].itemID, 2u);
    EXPECT_EQ(plain.entries[1].itemID, 1u);
    EXPECT_EQ(plain.entries[2].itemID, recordOf(a));
    EXPECT_EQ(plain.entries[3].itemID, recordOf(b));
    EXPECT_EQ(plain.entries[4].type, FSItemType::directory);

    Listing inside = mounted.list(directory, 0, false);
    EXPECT_EQ(names(inside), (std::vector<std::string>{".", ".."}));
    EXPECT_EQ(inside.entries[1].itemID, 2u);

    // A listing with attributes leaves out "." and "..", so it has three entries where the plain
    // one has five.
    Listing withAttributes = mounted.list(mounted.root, 0, true);
    EXPECT_EQ(names(withAttributes), (std::vector<std::string>{"a", "b", "d"}));
    EXPECT_TRUE(std::all_of(withAttributes.entries.begin(), withAttributes.entries.end(),
                            [](const PackedEntry& e) { return e.hasAttributes; }));
}

// Lists a directory in calls that each pack at most k entries.
std::vector<std::string> listInSteps(MountedVolume& mounted, const FSItemRef& directory, std::size_t k)
{
    // Each call continues from the nextCookie of the last entry received, and an empty answer
    // marks the end. The bound on the calls stops a cookie that does not advance; the caller then
    // sees repeated names.
    std::vector<std::string> all;
    std::uint64_t cookie = 0;
    for (int calls = 0; calls < 1000; ++calls) {
        Listing step = mounted.list(directory, cookie, false, k);
        EXPECT_EQ(step.error, 0);
        if (step.entries.empty())
            break;
        for (const PackedEntry& entry : step.entries)
            all.push_back(entry.name);
        cookie = step.entries.back().nextCookie;
    }
    return all;
}

TEST_F(VolumeTest, ResumedListingsMissAndRepeatNothing)
{
    for (int i = 0; i < 12; ++i)
        mounted.file("file" + std::to_string(i));
    // Twelve files and the two dots make 14 names, so k runs from 1 to 14. Small steps also break
    // between the dots and before the first file, where the cookies change from fixed positions to
    // entries.
    std::vector<std::string> whole = names(mounted.list(mounted.root, 0, false));
    for (std::size_t k = 1; k <= whole.size(); ++k)
        EXPECT_EQ(listInSteps(mounted, mounted.root, k), whole) << "k = " << k;
}

TEST_F(VolumeTest, AttributesFollowTheIdentifierTableAndTheRecord)
{
    FSItemRef file = mounted.file("f", bytesOf("hello"));
    FSItemRef directory = mounted.create(mounted.root, "d", FSItemType::directory).item;
    FSItemRef inner = mounted.create(directory, "g").item;

    FSItemAttributes root = mounted.attributes(mounted.root).attributes;
    EXPECT_EQ(root.fileID, 2u);
    EXPECT_EQ(root.parentID, 1u);
    EXPECT_EQ(root.type, FSItemType::directory);
    // Modes are the same for all: 0755 here for a directory, 0644 below for a file. The owner is
    // the user running the process.
    EXPECT_EQ(root.mode, 0755u);

    FSItemAttributes attributes = mounted.attributes(file).attributes;
    EXPECT_EQ(attributes.parentID, 2u);
    EXPECT_EQ(attributes.type, FSItemType::file);
    EXPECT_EQ(attributes.mode, 0644u);
    EXPECT_EQ(attributes.size, 5u);
    EXPECT_EQ(attributes.uid, ::getuid());
    EXPECT_EQ(attributes.gid, ::getgid());
    EXPECT_EQ(attributes.linkCount, 1u);
    EXPECT_EQ(mounted.attributes(inner).attributes.parentID, recordOf(directory));

    // Reads the record from the resource itself, so the generation is compared with the sequence
    // number on the disk and not with something the mounted volume remembers.
    NTFSVolume fresh(std::make_shared<FSKitDevice>(mounted.resource));
    EXPECT_EQ(attributes.generation, fresh.readRecord(attributes.fileID).sequence);
    EXPECT_NE(attributes.generation, 0u);

    // Records 0 to 2 would meet "no item", the root's parent and the root:
    // their identifiers lie above every record number, each its own.
    std::set<std::uint64_t> identifiers = { root.fileID };
    for (const char* system : { "$MFT", "$MFTMirr", "$LogFile", "$Volume" }) {
        ItemAnswer found = mounted.lookup(mounted.root, system);
        ASSERT_EQ(found.error, 0) << system;
        std::uint64_t identifier = mounted.attributes(found.item).attributes.fileID;
        EXPECT_GT(identifier, 2u) << system;
        EXPECT_TRUE(identifiers.insert(identifier).second) << system;
    }
}

TEST_F(VolumeTest, SetAttributesChangesSizeAndTimesOnly)
{
    FSItemRef file = mounted.file("f", bytesOf("hello"));
    FSItemRef directory = mounted.create(mounted.root, "d", FSItemType::directory).item;

    FSItemSetAttributesRequest request;
    // Mode, owner and group are asked for along with the rest. The request succeeds as a whole,
    // yet these three keep their values, as the checks after it show.
    request.validMask = FSItemAttribute::mode | FSItemAttribute::uid | FSItemAttribute::gid | FSItemAttribute::size |
                        FSItemAttribute::modifyTime | FSItemAttribute::birthTime;
    request.mode = 0600;
    request.uid = 1234;
    request.gid = 1234;
    request.size = 2;
    // NTFS counts time in steps of 100 ns, so a quarter of a second is 2,500,000 steps and comes
    // back without rounding.
    request.modifyTime = {1700000000, 250000000};
    request.birthTime = {1600000000, 0};
    AttributesAnswer answer = mounted.setAttributes(request, file);
    ASSERT_EQ(answer.error, 0);
    EXPECT_EQ(request.consumedAttributes, 0xFC7Au);
    EXPECT_EQ(answer.attributes.size, 2u);
    EXPECT_EQ(answer.attributes.mode, 0644u);
    EXPECT_EQ(answer.attributes.uid, ::getuid());
    EXPECT_EQ(answer.attributes.modifyTime.tv_sec, 1700000000);
    EXPECT_EQ(answer.attributes.modifyTime.tv_nsec, 250000000);
    EXPECT_EQ(answer.attributes.birthTime.tv_sec, 1600000000);
    // The size went from 5 to 2, so of "hello" the first two bytes remain although the read asks
    // for ten.
    EXPECT_EQ(mounted.read(file, 0, 10).bytes, bytesOf("he"));

    FSItemSetAttributesRequest grow;
    grow.validMask = FSItemAttribute::size;
    grow.size = 10000;
    EXPECT_EQ(mounted.setAttributes(grow, file).attributes.size, 10000u);
    // A size for a directory is accepted without an error and has no effect: its size stays 0.
    EXPECT_EQ(mounted.setAttributes(grow, directory).error, 0);
    EXPECT_EQ(mounted.attributes(directory).attributes.size, 0u);
}

TEST_F(VolumeTest, RemoveTakesTheStoredNameWhateverTheCase)
{
    mounted.file("Notes.TXT");
    EXPECT_EQ(mounted.remove(mounted.root, "notes.txt"), 0);
    // The listing with attributes has no dots, so an emptied root gives an empty list.
    EXPECT_EQ(names(mounted.list(mounted.root, 0, true)), std::vector<std::string>{});
    EXPECT_EQ(mounted.remove(mounted.root, "notes.txt"), ENOENT);
}

TEST_F(VolumeTest, NamesLongerThanAnEntryCanHoldAreTooLongForEveryRequest)
{
    // One character over the limit: an NTFS name holds at most 255 UTF-16 units, and each 'n' is
    // one. The create at the end shows that 255 still pass.
    const std::string longName(256, 'n');
    FSItemRef file = mounted.file("kurz");
    ItemAnswer directory = mounted.create(mounted.root, "d", FSItemType::directory);
    ASSERT_EQ(directory.error, 0);
    // The call is kept as a function and runs only in the loop below, so the six requests share
    // one expectation and a failure names its request.
    struct Case {
        const char* what;
        std::function<int()> call;
    };
    const Case cases[] = {
        {"lookup", [&] { return mounted.lookup(mounted.root, longName).error; }},
        {"create", [&] { return mounted.create(mounted.root, longName).error; }},
        {"mkdir", [&] { return mounted.create(mounted.root, longName, FSItemType::directory).error; }},
        {"remove", [&] { return mounted.remove(mounted.root, longName); }},
        {"rename to", [&] { return mounted.rename(mounted.root, "kurz", directory.item, longName); }},
        {"rename from", [&] { return mounted.rename(mounted.root, longName, mounted.root, "neu"); }},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), ENAMETOOLONG) << c.what;
    // The refused rename must not have taken the old name away before it noticed that the new one
    // is too long.
    EXPECT_TRUE(exists(mounted.root, "kurz"));
    EXPECT_EQ(mounted.create(mounted.root, std::string(255, 'n')).error, 0);
}

// Renames a over b (b made as asked); what stays afterwards.
struct RenameCase {
    const char* what;
    std::string source;        // in the root
    std::string target;        // in the root, or d/sub/x
    int expected;
};

// The fixture is built anew for each case, so a rename that succeeds in one case does not change
// what the next one finds.
class RenameOverTest : public VolumeTest, public ::testing::WithParamInterface<RenameCase> {};

TEST_P(RenameOverTest, RefusedRenamesLeaveTheTarget)
{
    const RenameCase& c = GetParam();
    // In UTF-16 these 250 characters take 500 bytes, and NTFS keeps a file's name in its record.
    // Renaming to it therefore needs far more room than "a" or "full" took up.
    const std::string longName(250, 'n');
    FSItemRef d = mounted.create(mounted.root, "d", FSItemType::directory).item;
    FSItemRef sub = mounted.create(d, "sub", FSItemType::directory).item;
    mounted.create(sub, "x", FSItemType::directory);
    mounted.file("a", bytesOf("source"));
    mounted.file("b", bytesOf("target"));
    mounted.file(longName, bytesOf("long"));
    mounted.create(mounted.root, "empty", FSItemType::directory);
    // Both records receive 200 bytes of extended attribute. "full" has no contents that could make
    // way, while "fullwithdata" has 4 bytes, too few to matter against a name of 500.
    FSItemRef full = mounted.file("full");
    FSItemRef fullWithData = mounted.file("fullwithdata", bytesOf("data"));
    for (const FSItemRef& item : {full, fullWithData})
        ASSERT_EQ(mounted.setXattr(item, "x", std::vector<std::uint8_t>(200, 'x'), FSSetXattrPolicy::alwaysSet), 0);
    mounted.file("big", std::vector<std::uint8_t>(500, 'b')); // resident contents that can move out

    // "x" lies in d/sub, the one target outside the root; moving d there would put it inside
    // itself.
    const bool nested = c.target == "x";
    const FSItemRef& targetDirectory = nested ? sub : mounted.root;
    // The table says "long" for the name of 250 characters.
    const std::string target = c.target == "long" ? longName : c.target;
    const std::string source = c.source == "$MFT" ? "$MFT" : c.source;
    const FSItemRef& sourceDirectory = mounted.root;
    EXPECT_EQ(mounted.rename(sourceDirectory, source, targetDirectory, target), c.expected);
    EXPECT_TRUE(exists(targetDirectory, target));
    // The source is still there exactly when the rename was refused. A failed rename thus keeps
    // both names, and a successful one leaves only the target.
    EXPECT_EQ(exists(sourceDirectory, source), c.expected != 0);
    if (c.expected == 0) {
        // The target existed before, so finding its name proves little. The contents tell whether
        // it is now the source: "source" for a, 500 bytes of 'b' for big.
        EXPECT_EQ(mounted.read(mounted.lookup(targetDirectory, target).item, 0, 1000).bytes,
                  source == "a" ? bytesOf("source") : std::vector<std::uint8_t>(500, 'b'));
    }
    NTFSVolume::CheckResult check = mounted.check();
    // The message after << is evaluated only when the expectation fails, so front() is never
    // called on an empty list. The same holds for the other checks of this form.
    EXPECT_TRUE(check.problems.empty()) << check.problems.front();
    EXPECT_TRUE(mounted.ntfsfixClean());
}

// The kind of the target is judged before its contents: a file over the filled directory d gives
// EISDIR, and only a directory over it gives ENOTEMPTY. In the nested case d would move to
// d/sub/x, below itself.
const RenameCase renameCases[] = {
    {"file over file", "a", "b", 0},
    {"record that needs room, with contents to move out", "big", "long", 0},
    {"record too full for the name", "full", "long", ENOTSUP},
    {"record too full even with its contents moved out", "fullwithdata", "long", ENOTSUP},
    {"system file", "$MFT", "b", EPERM},
    {"directory into itself", "d", "x", EINVAL},
    {"file over directory", "a", "empty", EISDIR},
    {"directory over file", "d", "b", ENOTDIR},
    {"file over a directory that is not empty", "a", "d", EISDIR},
    {"directory over a directory that is not empty", "empty", "d", ENOTEMPTY},
};

// googletest allows no spaces in a test name, so the cases go by number, case0 for the first row,
// and not by their description.
INSTANTIATE_TEST_SUITE_P(Cases, RenameOverTest, ::testing::ValuesIn(renameCases),
                         [](const ::testing::TestParamInfo<RenameCase>& info) { return "case" + std::to_string(info.index); });

TEST_F(VolumeTest, RenameChangesCaseWithoutRemovingAnything)
{
    FSItemRef file = mounted.file("name", bytesOf("x"));
    // Ignoring case, the target name already exists and is the source itself. Treating it as a
    // file to be replaced would delete the very file being renamed, so the contents are read
    // afterwards through the old item.
    EXPECT_EQ(mounted.rename(mounted.root, "name", mounted.root, "NAME"), 0);
    EXPECT_EQ(mounted.lookup(mounted.root, "name").name, "NAME");
    EXPECT_EQ(mounted.read(file, 0, 10).bytes, bytesOf("x"));
}

TEST_F(VolumeTest, ExtendedAttributesFollowTheirPolicies)
{
    FSItemRef file = mounted.file("f");
    const std::string name = "com.apple.metadata:kMDItemWhereFroms";
    // The order walks through both policies on either side of the attribute's existence: replacing
    // fails while it is missing, creating fails once it is there. The value read back is v2, so
    // the refused create has not got in the way of the replacement.
    EXPECT_EQ(mounted.setXattr(file, name, bytesOf("v1"), FSSetXattrPolicy::mustReplace), noAttributeError);
    EXPECT_EQ(mounted.setXattr(file, name, bytesOf("v1"), FSSetXattrPolicy::mustCreate), 0);
    EXPECT_EQ(mounted.setXattr(file, name, bytesOf("v2"), FSSetXattrPolicy::mustCreate), EEXIST);
    EXPECT_EQ(mounted.setXattr(file, name, bytesOf("v2"), FSSetXattrPolicy::mustReplace), 0);
    EXPECT_EQ(mounted.getXattr(file, name).bytes, bytesOf("v2"));
    EXPECT_EQ(mounted.listXattrs(file).names, std::vector<std::string>{name});

    // On disk the stream carries no character Windows refuses.
    NTFSVolume fresh(std::make_shared<FSKitDevice>(mounted.resource));
    // The attribute name contains a colon, which separates file and stream names on Windows. The
    // stream must carry the converted name, and it must be the only one.
    EXPECT_EQ(fresh.streamNames(recordOf(file)), std::vector<std::string>{*streamNameForXattr(name)});

    EXPECT_EQ(mounted.setXattr(file, name, std::nullopt, FSSetXattrPolicy::remove), 0);
    EXPECT_EQ(mounted.setXattr(file, name, std::nullopt, FSSetXattrPolicy::remove), noAttributeError);
    EXPECT_EQ(mounted.getXattr(file, name).error, noAttributeError);
    // With alwaysSet a missing value makes an attribute without bytes, and reading it is no error.
    // Only the policy remove takes one away.
    EXPECT_EQ(mounted.setXattr(file, "empty", std::nullopt, FSSetXattrPolicy::alwaysSet), 0);
    EXPECT_EQ(mounted.getXattr(file, "empty").error, 0);

    // A lone 0xFF byte is not valid UTF-8. Reading treats such a name as an attribute that does
    // not exist, while setting refuses it as an invalid argument.
    EXPECT_EQ(mounted.getXattr(file, "\xFF").error, noAttributeError);
    EXPECT_EQ(mounted.setXattr(file, "\xFF", bytesOf("x"), FSSetXattrPolicy::alwaysSet), EINVAL);
    EXPECT_EQ(mounted.setXattr(file, "a/b", bytesOf("x"), FSSetXattrPolicy::alwaysSet), EINVAL);
}

TEST_F(VolumeTest, NegativeOffsetsNeverReachTheEngine)
{
    FSItemRef file = mounted.file("f", bytesOf("hello"));
    // The number of writes before and after shows that nothing reached the device, and the empty
    // log that the engine raised no error. A negative offset turned into an unsigned one would
    // become a huge position.
    const std::size_t writes = mounted.resource->writes.size();
    log.clear();
    EXPECT_EQ(mounted.read(file, -1, 10).error, EINVAL);
    EXPECT_EQ(mounted.write(file, -4096, bytesOf("x")), EINVAL);
    EXPECT_EQ(mounted.resource->writes.size(), writes);
    EXPECT_TRUE(log.messages().empty());
    EXPECT_EQ(mounted.read(file, 0, 10).bytes, bytesOf("hello"));
}

TEST_F(VolumeTest, ReadsStopAtTheEndOfTheFile)
{
    FSItemRef file = mounted.file("f", std::vector<std::uint8_t>(10000, 7));
    // The file has 10000 bytes, so 10 are left from 9990 on. A read that starts behind the end
    // gives no bytes.
    EXPECT_EQ(mounted.read(file, 9990, 100).bytes, std::vector<std::uint8_t>(10, 7));
    EXPECT_EQ(mounted.read(file, 20000, 100).bytes, std::vector<std::uint8_t>{});
    EXPECT_EQ(mounted.read(mounted.root, 0, 10).error, EISDIR);
}

TEST_F(VolumeTest, LastCloseTrimsTheAllocation)
{
    FSItemRef file = mounted.file("f");
    ASSERT_EQ(mounted.open(file, FSOpenMode::write), 0);
    // Writing 1000 bytes a hundred times lets the file grow in small steps, and while it is open
    // it holds more clusters than its contents need.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(mounted.write(file, i * 1000, std::vector<std::uint8_t>(1000, 1)), 0);
    const std::uint64_t cluster = mounted.volume->volumeStatistics().blockSize;
    // Rounds 100000 bytes up to whole clusters: at 4096 bytes a cluster, 104095 / 4096 is 25,
    // which makes 102400.
    const std::uint64_t whole = (100000 + cluster - 1) / cluster * cluster;
    EXPECT_GT(mounted.attributes(file).attributes.allocSize, whole);
    // The second argument names the modes that stay open, so 0 makes this the last close.
    EXPECT_EQ(mounted.close(file, 0), 0);
    EXPECT_EQ(mounted.attributes(file).attributes.allocSize, whole);
}

TEST_F(VolumeTest, StatisticsFollowWritesAtOnce)
{
    FSStatFSResult before = mounted.volume->volumeStatistics();
    EXPECT_EQ(before.fileSystemTypeName, "brelvaro");
    EXPECT_EQ(before.ioSize, 1048576u);
    // The total may fall short of the volume's size by up to one block, hence the block added on
    // the left.
    EXPECT_GE(before.totalBlocks * before.blockSize + before.blockSize, smallVolumeBytes);
    EXPECT_EQ(before.usedBlocks + before.freeBlocks, before.totalBlocks);
    mounted.file("f", std::vector<std::uint8_t>(1 << 20, 3));
    FSStatFSResult after = mounted.volume->volumeStatistics();
    // The new file takes at least its contents, 256 blocks at 4096 bytes. The comparison is not
    // exact because the file system may need blocks of its own as well.
    EXPECT_LE(after.freeBlocks + (1 << 20) / after.blockSize, before.freeBlocks);
}

TEST_F(VolumeTest, HardLinksAddNamesToTheItem)
{
    FSItemRef file = mounted.file("a", bytesOf("inhalt"));
    FSItemRef folder = mounted.create(mounted.root, "d", FSItemType::directory).item;
    auto link = [&](const FSItemRef& item, const std::string& name) {
        // Starts at -1, so a reply that never comes is not mistaken for success.
        int error = -1;
        mounted.volume->createLink(item, FSFileName(name), folder,
                                   [&](FSFileName, std::exception_ptr e) { error = posixCodeOf(e); });
        return error;
    };
    EXPECT_EQ(link(file, "b"), 0);
    // The directory compares names without case, so "B" meets the "b" just made. A directory gets
    // no second name at all and answers EPERM.
    EXPECT_EQ(link(file, "B"), EEXIST);
    EXPECT_EQ(link(folder, "e"), EPERM);
    // The same item object comes back under the new name, not a second one for the same record.
    // The link count therefore follows through the reference held since the file was made.
    EXPECT_EQ(mounted.lookup(folder, "b").item.get(), file.get());
    EXPECT_EQ(mounted.attributes(file).attributes.linkCount, 2u);
    EXPECT_EQ(mounted.remove(mounted.root, "a"), 0);
    EXPECT_EQ(mounted.attributes(file).attributes.linkCount, 1u);
    EXPECT_EQ(mounted.read(mounted.lookup(folder, "b").item, 0, 100).bytes, bytesOf("inhalt"));
    NTFSVolume::CheckResult check = mounted.check();
    EXPECT_TRUE(check.problems.empty()) << check.problems.front();
}

TEST_F(VolumeTest, SymbolicLinksAndUnknownTypesAreRefused)
{
    EXPECT_EQ(mounted.create(mounted.root, "l", FSItemType::symlink).error, ENOTSUP);
    int error = 0;
    mounted.volume->readSymbolicLink(mounted.root, [&](FSFileName, std::exception_ptr e) { error = posixCodeOf(e); });
    EXPECT_EQ(error, EINVAL);
    // Requests the volume does not support are answered without a line in the log, unlike the
    // engine errors of the next test.
    EXPECT_TRUE(log.messages().empty());
}

TEST_F(VolumeTest, EngineErrorsAreLoggedUnderTheOperation)
{
    // Unlike an unknown name, an invalid one is an error of the engine: the caller gets EINVAL,
    // and one line names the operation. Only its beginning is compared here.
    EXPECT_EQ(mounted.create(mounted.root, "a:b").error, EINVAL);
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_TRUE(log.messages()[0].starts_with("NTFS-Fehler [createItem]: Ungültiger Name: ")) << log.messages()[0];
}

TEST_F(VolumeTest, RepliesComeAfterTheLockIsReleased)
{
    mounted.file("f");
    int nested = -1;
    // The second request is made from inside the reply to the first, on the same thread. If the
    // volume still held its lock there, the inner call would wait for its own caller; if no reply
    // came, nested would stay -1.
    mounted.volume->lookupItem(FSFileName("f"), mounted.root, [&](FSItemRef item, FSFileName, std::exception_ptr) {
        mounted.volume->getAttributes(0, item, [&](FSItemAttributes, std::exception_ptr e) { nested = posixCodeOf(e); });
    });
    EXPECT_EQ(nested, 0);
}

TEST_F(VolumeTest, ItemsOfAFreedRecordGoStale)
{
    FSItemRef old = mounted.file("old", bytesOf("old contents"));
    const std::uint64_t record = recordOf(old);
    ASSERT_EQ(mounted.remove(mounted.root, "old"), 0);
    FSItemRef reuser = mounted.file("new", bytesOf("new contents"));
    // The test depends on this: only when the new file sits in the same record could the old item
    // reach its contents. ESTALE below shows that the item is tied to the earlier use of the
    // record, not to its number alone.
    ASSERT_EQ(recordOf(reuser), record); // the record is reused at once
    EXPECT_NE(mounted.attributes(reuser).attributes.generation, 0u);

    EXPECT_EQ(mounted.read(old, 0, 100).error, ESTALE);
    EXPECT_EQ(mounted.write(old, 0, bytesOf("overwritten")), ESTALE);
    EXPECT_EQ(mounted.attributes(old).error, ESTALE);
    // Only the size is marked valid. A truncation through the old item would cut off the contents
    // of the new file, so it has to fail.
    FSItemSetAttributesRequest truncate;
    truncate.validMask = FSItemAttribute::size;
    EXPECT_EQ(mounted.setAttributes(truncate, old).error, ESTALE);
    // Times a caching kernel pushes after the removal succeed without effect.
    FSItemSetAttributesRequest touch;
    touch.validMask = FSItemAttribute::modifyTime | FSItemAttribute::changeTime;
    // One second after 1970 is a time the new file cannot have by chance, so the check below would
    // notice if it had been applied there.
    touch.modifyTime = {1, 0};
    EXPECT_EQ(mounted.setAttributes(touch, old).error, 0);
    EXPECT_NE(mounted.attributes(reuser).attributes.modifyTime.tv_sec, 1); // the new file keeps its own
    EXPECT_EQ(mounted.setXattr(old, "x", bytesOf("x"), FSSetXattrPolicy::alwaysSet), ESTALE);
    EXPECT_EQ(mounted.open(old, FSOpenMode::read), ESTALE);
    EXPECT_EQ(mounted.read(reuser, 0, 100).bytes, bytesOf("new contents"));
    EXPECT_EQ(mounted.listXattrs(reuser).names, std::vector<std::string>{});
}

TEST_F(VolumeTest, OpenFilesOutliveTheirLastName)
{
    FSItemRef file = mounted.file("open", std::vector<std::uint8_t>(20000, 5));
    const std::uint64_t record = recordOf(file);
    const std::uint64_t freeBefore = mounted.volume->volumeStatistics().freeBlocks;
    ASSERT_EQ(mounted.open(file, FSOpenMode::read | FSOpenMode::write), 0);
    // The name goes at once, but record and clusters stay as long as the file is open: it can
    // still be read and even grow, with a link count of 0.
    ASSERT_EQ(mounted.remove(mounted.root, "open"), 0);

    EXPECT_EQ(mounted.lookup(mounted.root, "open").error, ENOENT);
    EXPECT_EQ(mounted.read(file, 19990, 100).bytes, std::vector<std::uint8_t>(10, 5));
    EXPECT_EQ(mounted.write(file, 20000, bytesOf("more")), 0);
    EXPECT_EQ(mounted.attributes(file).attributes.linkCount, 0u);
    FSItemRef other = mounted.file("other", bytesOf("other"));
    // The record must not be handed out again yet, or the open item would end up in another file.
    EXPECT_NE(recordOf(other), record);
    NTFSVolume::CheckResult meanwhile = mounted.check();
    EXPECT_TRUE(meanwhile.problems.empty()) << meanwhile.problems.front();
    // A record in use without a name is reported as a note, not as a problem, while the file is
    // open. After the last close the notes must be empty.
    EXPECT_EQ(meanwhile.notes.size(), 1u);

    // Reading stays open and only writing ends, so the file lives on. The close with 0 then frees
    // it, and the item is stale from there on.
    EXPECT_EQ(mounted.close(file, FSOpenMode::read), 0); // not the last close
    EXPECT_EQ(mounted.read(file, 0, 1).error, 0);
    EXPECT_EQ(mounted.close(file, 0), 0);
    EXPECT_EQ(mounted.read(file, 0, 1).error, ESTALE);
    EXPECT_GE(mounted.volume->volumeStatistics().freeBlocks + 2, freeBefore);
    NTFSVolume::CheckResult after = mounted.check();
    EXPECT_TRUE(after.problems.empty()) << after.problems.front();
    EXPECT_TRUE(after.notes.empty());
    EXPECT_TRUE(mounted.ntfsfixClean());
}

TEST_F(VolumeTest, DirectoryEntriesCatchUpWithWritesAtSynchronizeAndInBatches)
{
    // Entries lag behind open files only: the last close, and a change of a
    // file that nobody holds open, bring them up to date at once.
    FSItemRef closed = mounted.file("closed", std::vector<std::uint8_t>(5000, 1));
    FSItemRef open = mounted.file("open", std::vector<std::uint8_t>(6000, 2));
    FSItemRef truncated = mounted.file("truncated", std::vector<std::uint8_t>(7000, 3));
    ASSERT_EQ(mounted.open(closed, FSOpenMode::write), 0);
    ASSERT_EQ(mounted.open(open, FSOpenMode::write), 0);
    ASSERT_EQ(mounted.close(closed, 0), 0);
    FSItemSetAttributesRequest shorter;
    shorter.validMask = FSItemAttribute::size;
    shorter.size = 10;
    ASSERT_EQ(mounted.setAttributes(shorter, truncated).error, 0);
    // The argument false checks without synchronizing first, which would bring the entries up to
    // date and hide the lag.
    NTFSVolume::CheckResult lagging = mounted.check(false);
    EXPECT_TRUE(lagging.problems.empty()) << lagging.problems.front();
    ASSERT_EQ(lagging.notes.size(), 1u);
    // The file holds 6000 bytes while its entry in the directory still says 0. "closed" and
    // "truncated" do not appear, so exactly one note remains.
    EXPECT_NE(lagging.notes[0].find("/open: Größe im Ordner 0"), std::string::npos) << lagging.notes[0];

    NTFSVolume::CheckResult afterSync = mounted.check(true);
    EXPECT_TRUE(afterSync.problems.empty()) << afterSync.problems.front();
    EXPECT_TRUE(afterSync.notes.empty()) << afterSync.notes.front();

    // However many files fall behind, no more than a batch of them lags.
    for (std::size_t i = 0; i < NTFSVolume::maxLaggingFiles; ++i)
        mounted.file("many-" + std::to_string(i), bytesOf("x"));
    NTFSVolume::CheckResult batched = mounted.check(false);
    EXPECT_TRUE(batched.problems.empty()) << batched.problems.front();
    EXPECT_TRUE(batched.notes.empty()) << batched.notes.front();
    EXPECT_TRUE(mounted.ntfsfixClean());
}

TEST_F(VolumeTest, RenameOverAnOpenFileKeepsItReadable)
{
    FSItemRef target = mounted.file("b", bytesOf("target"));
    mounted.file("a", bytesOf("source"));
    ASSERT_EQ(mounted.open(target, FSOpenMode::read), 0);
    ASSERT_EQ(mounted.rename(mounted.root, "a", mounted.root, "b"), 0);
    // From now on the name leads to the source, while the item opened before still reads the
    // replaced contents.
    EXPECT_EQ(mounted.read(mounted.lookup(mounted.root, "b").item, 0, 100).bytes, bytesOf("source"));
    EXPECT_EQ(mounted.read(target, 0, 100).bytes, bytesOf("target"));

    // Unmounting lets go of what the host never closed.
    bool done = false;
    // done becomes true only if the reply comes and carries no error.
    mounted.volume->unmount([&](std::exception_ptr e) { done = !e; });
    EXPECT_TRUE(done);
    NTFSVolume::CheckResult check = mounted.check();
    EXPECT_TRUE(check.problems.empty()) << check.problems.front();
    EXPECT_TRUE(check.notes.empty());
    EXPECT_TRUE(mounted.ntfsfixClean());
}

TEST(ReadOnlyVolume, OpeningForWritingIsRefused)
{
    TestContainer container;
    MountedVolume mounted(std::make_shared<MemoryResource>(formattedNTFS(), 512, false));
    // A freshly formatted volume has no files of its own and this one cannot create any, so the
    // system file $MFT serves for opening.
    FSItemRef file = mounted.lookup(mounted.root, "$MFT").item;
    ASSERT_TRUE(file);
    EXPECT_EQ(mounted.open(file, FSOpenMode::write), EROFS);
    EXPECT_EQ(mounted.open(file, FSOpenMode::read), 0);
    FSStatFSResult statistics = mounted.volume->volumeStatistics();
    // Free space is also counted on a volume that cannot be written, and it lies strictly between
    // nothing and everything.
    EXPECT_GT(statistics.freeBlocks, 0u);
    EXPECT_LT(statistics.freeBlocks, statistics.totalBlocks);
}
} // namespace

namespace {
// Names stored decomposed, as other systems write them, next to their composed twin.
TEST(DecomposedNames, EveryStoredNameReachesItsOwnFile)
{
    TestContainer container;
    auto resource = std::make_shared<MemoryResource>(formattedNTFS());
    {
        // The two names are written by the engine directly, since a request to the mounted volume
        // may turn the decomposed one into the composed. The block ends the engine's life before
        // the same resource is mounted.
        NTFSVolume core(std::make_shared<FSKitDevice>(resource));
        // Comes before the first change to the volume.
        core.prepareForWriting();
        core.create(NTFSVolume::rootRecord, "cafe\u0301", false);
        core.create(NTFSVolume::rootRecord, "caf\u00E9", false);
    }
    MountedVolume mounted(resource);
    ItemAnswer decomposed = mounted.lookup(mounted.root, "cafe\u0301");
    ItemAnswer composed = mounted.lookup(mounted.root, "caf\u00E9");
    ASSERT_EQ(decomposed.error, 0);
    ASSERT_EQ(composed.error, 0);
    EXPECT_EQ(decomposed.name, "cafe\u0301");
    EXPECT_EQ(composed.name, "caf\u00E9");
    // The same word on screen, but two entries in the index: each spelling must find its own file
    // and not whichever comes first.
    EXPECT_NE(decomposed.item, composed.item);

    // Removing must follow the same exact match as the lookup, or it would delete the composed
    // twin.
    EXPECT_EQ(mounted.remove(mounted.root, "cafe\u0301"), 0);
    EXPECT_EQ(mounted.lookup(mounted.root, "caf\u00E9").item, composed.item);
    // Without its own entry a decomposed request finds the composed name.
    EXPECT_EQ(mounted.lookup(mounted.root, "cafe\u0301").name, "caf\u00E9");
}
} // namespace

namespace {
// Failures of the device itself, on the paths that cannot hand an error on.
TEST(DeviceFailures, FailedFlushStillGetsItsOneReply)
{
    TestContainer container;
    MountedVolume mounted;
    mounted.resource->failSynchronize = true;
    struct Case {
        const char* what;
        std::function<void(BrelvaroVolume&, FSReply)> call;
        int error;
    };
    // The calls run one after another on the same volume, in the order in which a host gives it
    // up. Only synchronize reports the failed flush; unmount and deactivate answer without an
    // error.
    const Case cases[] = {
        {"synchronize", [](BrelvaroVolume& v, FSReply r) { v.synchronize(0, r); }, EIO},
        {"unmount", [](BrelvaroVolume& v, FSReply r) { v.unmount(r); }, 0},
        {"deactivate", [](BrelvaroVolume& v, FSReply r) { v.deactivate({}, r); }, 0},
    };
    for (const Case& c : cases) {
        // Replies are counted because neither a missing answer nor a second one would show in the
        // error alone.
        int replies = 0, error = -1;
        EXPECT_NO_THROW(c.call(*mounted.volume, [&](std::exception_ptr e) {
            ++replies;
            error = posixCodeOf(e);
        })) << c.what;
        EXPECT_EQ(replies, 1) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
}

// Synchronizing without waiting writes the lagging entries and leaves the
// device alone, so a device that cannot flush does not fail it.
TEST(DeviceFailures, SynchronizeWithoutWaitingWritesEntriesOnly)
{
    TestContainer container;
    MountedVolume mounted;
    mounted.file("lagging", std::vector<std::uint8_t>(5000, 1));
    mounted.resource->failSynchronize = true;
    int error = -1;
    mounted.volume->synchronize(FSSyncFlags::noWait, [&](std::exception_ptr e) { error = posixCodeOf(e); });
    EXPECT_EQ(error, 0);
    // Checked without synchronizing, so entries that are current now were written by the noWait
    // call.
    NTFSVolume::CheckResult current = mounted.check(false);
    EXPECT_TRUE(current.notes.empty()) << current.notes.front();
    // The same device fails once waiting is asked for, which shows that the fault was really set
    // while the first call succeeded.
    mounted.volume->synchronize(FSSyncFlags::wait, [&](std::exception_ptr e) { error = posixCodeOf(e); });
    EXPECT_EQ(error, EIO);
}

TEST(DeviceFailures, UnreadableBitmapCountsAsNoFreeSpace)
{
    TestContainer container;
    MountedVolume mounted(std::make_shared<MemoryResource>(formattedNTFS(), 512, false));
    // Together with a failReadsFrom of 0 this makes reads fail everywhere. It is set only after
    // mounting, which needs to read the volume itself.
    mounted.resource->failReadsBefore = UINT64_MAX;
    FSStatFSResult statistics;
    EXPECT_NO_THROW(statistics = mounted.volume->volumeStatistics());
    EXPECT_GT(statistics.totalBlocks, 0u);
    EXPECT_EQ(statistics.freeBlocks, 0u);
    // With no free blocks known, the whole volume counts as used, so used and free still add up to
    // the total.
    EXPECT_EQ(statistics.usedBlocks, statistics.totalBlocks);
}

TEST(DeviceFailures, EntryWithUnreadableRecordIsListedWithoutAttributes)
{
    TestContainer container;
    MountedVolume mounted;
    FSItemRef file = mounted.file("f");
    mounted.file("g");
    const std::uint64_t record = mounted.attributes(file).attributes.fileID;
    // Freshly loaded, so that the record is not among those the volume has just read.
    MountedVolume again(mounted.resource);
    // The engine is opened before the fault is set, as it has to read the volume to find where the
    // records lie.
    NTFSVolume core(std::make_shared<FSKitDevice>(mounted.resource));
    const auto recordBytes = std::uint64_t(core.mftRecordSize());
    // The record's place on the device: start of the table plus the record number times the record
    // size. With cluster 4, 4096 bytes a cluster, record 64 and 1024 bytes a record this is 16384
    // + 65536 = 81920. It holds for records in the first run of the table.
    mounted.resource->failReadsFrom = *core.mftRuns().front().lcn * std::uint64_t(core.clusterSize()) +
                                      record * recordBytes;
    mounted.resource->failReadsBefore = mounted.resource->failReadsFrom + recordBytes;

    Listing listing = again.list(again.root, 0, true);
    EXPECT_EQ(listing.error, 0);
    // The unreadable record costs "f" its attributes, but neither its place in the listing nor the
    // entry after it.
    ASSERT_EQ(listing.entries.size(), 2u);
    EXPECT_EQ(listing.entries[0].name, "f");
    EXPECT_FALSE(listing.entries[0].hasAttributes);
    EXPECT_TRUE(listing.entries[1].hasAttributes);
}
} // namespace
