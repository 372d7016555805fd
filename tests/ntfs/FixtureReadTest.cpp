// The engine against volumes that mkntfs made and ntfs-3g filled (the general
// fixtures and the hard cases: attribute lists, thousands of runs, large
// directories, compressed files), and against the Windows samples: every
// name, every byte, every stream.
#include <map>
#include <set>
#include <sys/statvfs.h>

#include <gtest/gtest.h>

#include "extension/device/FileDevice.h"
#include "extension/device/NTFSError.h"
#include "extension/device/OffsetDevice.h"
#include "extension/device/Unicode.h"
#include "extension/ntfs/NTFSVolume.h"
#include "tests/fixtures/NTFSFixture.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
// One parameter set for FixtureRead. With hardCase set, sectorSize is not passed on when the
// fixture is chosen, yet GeometryAndLabel still compares it, so it must state the sector size that
// fixture really has. A null name lets the test name be built from the two sizes.
struct Geometry {
    int clusterSize;
    int sectorSize;
    std::optional<HardCase> hardCase = std::nullopt;
    const char* name = nullptr;
};

// SetUp gives each test its own NTFSVolume over a fixture image that other tests read too, so
// nothing here may change that image.
class FixtureRead : public ::testing::TestWithParam<Geometry> {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_NTFS_TOOLS();
        // A hard case is looked up by case and cluster size, a general fixture by cluster and
        // sector size.
        fixture = GetParam().hardCase ? &hardFixture(*GetParam().hardCase, GetParam().clusterSize)
                                      : &ntfsFixture(GetParam().clusterSize, GetParam().sectorSize);
        volume = std::make_unique<NTFSVolume>(std::make_shared<FileDevice>(fixture->image.string(), false));
    }

    // Collects the unnamed data stream piece by piece through readInto, which may fill less than
    // the chunk: only the returned count is copied and added to the offset. An empty stream skips
    // the loop and gives empty bytes.
    Bytes contents(std::uint64_t record)
    {
        AttrStream stream = volume->dataStream(record);
        Bytes all;
        // When chunks come back full, the second read starts at 65539, three bytes past a 64 KiB
        // boundary, the third at 131078, and so on.
        Bytes chunk(65536 + 3); // odd on purpose: reads straddle clusters and runs
        for (std::uint64_t offset = 0; offset < stream.dataSize;) {
            std::size_t got = volume->readInto(stream, offset, chunk);
            all.insert(all.end(), chunk.begin(), chunk.begin() + std::ptrdiff_t(got));
            offset += got;
        }
        return all;
    }

    // "a/b/c" gives "a/b"; a path without a slash gives "", which stands for the root both in the
    // maps below and in lookup.
    static std::string parentOf(const std::string& path)
    {
        std::size_t slash = path.rfind('/');
        return slash == std::string::npos ? "" : path.substr(0, slash);
    }
    // Without a slash rfind returns npos, and npos + 1 wraps to 0, so the whole path is the leaf.
    static std::string leafOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

    const NTFSFixture* fixture = nullptr;
    std::unique_ptr<NTFSVolume> volume;
};

TEST_P(FixtureRead, GeometryAndLabel)
{
    EXPECT_EQ(volume->clusterSize(), GetParam().clusterSize);
    EXPECT_EQ(volume->bytesPerSector(), GetParam().sectorSize);
    EXPECT_EQ(volume->volumeName(), fixture->label);
    // The volume need not fill the image, so only the upper bound is checked.
    EXPECT_LE(volume->totalBytes(), fixture->imageBytes);
}

TEST_P(FixtureRead, ListingsEqualWhatWasCreated)
{
    // The root is entered up front, so its listing is compared even if the fixture puts nothing
    // there.
    std::map<std::string, std::set<std::string>> expected{{"", {}}};
    for (const std::string& dir : fixture->dirs) {
        expected[parentOf(dir)].insert(leafOf(dir));
        // The bare subscript creates an empty set, so a directory without children is still listed
        // and must come back empty.
        expected[dir];
    }
    for (const FixtureFile& file : fixture->files)
        expected[parentOf(file.path)].insert(leafOf(file.path));
    for (const auto& [dir, names] : expected) {
        std::uint64_t record = volume->lookup(dir);
        std::set<std::string> listed;
        for (const DirEntry& entry : volume->list(record, false)) {
            // Low record numbers are skipped only in the root. In another directory such an entry
            // would end up in listed and fail the comparison.
            if (dir.empty() && entry.recordNumber < 24)
                continue; // the system files and the root's own entry
            // A set swallows duplicates, so a name listed twice shows only in the result of
            // insert.
            EXPECT_TRUE(listed.insert(entry.name).second) << "twice: " << dir << "/" << entry.name;
        }
        EXPECT_EQ(listed, names) << "in /" << dir;
    }
}

TEST_P(FixtureRead, EveryFileReadsBackByteForByte)
{
    // Paths resolve by canonical equivalence, so the NFC/NFD pair is read
    // through the entry whose name is byte-identical.
    std::map<std::string, std::map<std::string, std::uint64_t>> records;
    // Each parent directory is listed once and its names kept with their record numbers, since
    // many files can share one directory.
    for (const FixtureFile& file : fixture->files) {
        std::string dir = parentOf(file.path);
        if (!records.count(dir))
            for (const DirEntry& entry : volume->list(volume->lookup(dir), false))
                records[dir][entry.name] = entry.recordNumber;
    }
    for (const FixtureFile& file : fixture->files) {
        std::optional<std::uint64_t> record;
        // The map compares names byte for byte, which lookup by path does not.
        if (auto found = records[parentOf(file.path)].find(leafOf(file.path)); found != records[parentOf(file.path)].end())
            record = found->second;
        // The assertion must stop the test here, because the lines below dereference record.
        ASSERT_TRUE(record) << file.path;
        NTFSVolume::FileInfo info = volume->info(*record);
        EXPECT_FALSE(info.isDirectory);
        EXPECT_EQ(info.size, file.size) << file.path;
        // Compressed files read as their sources too.
        EXPECT_TRUE(contents(*record) == fixture->sourceBytes(file.path)) << file.path;
    }
}

TEST_P(FixtureRead, HardLinksStreamsAndSpecialFiles)
{
    // Both paths have to resolve to one record. The count is a lower bound, as a record may have
    // more names than this pair.
    for (const FixtureLink& link : fixture->links) {
        std::uint64_t record = volume->lookup(link.path);
        EXPECT_EQ(volume->lookup(link.otherPath), record) << link.path;
        EXPECT_GE(volume->info(record).linkCount, 2);
    }
    // Names are gathered by record number, not by path, so streams that were created through two
    // hard links of one file are compared as one set.
    std::map<std::uint64_t, std::set<std::string>> streamsOf;
    for (const FixtureStream& stream : fixture->streams) {
        std::uint64_t record = volume->lookup(stream.path);
        std::optional<Bytes> bytes = volume->readStream(record, stream.name);
        ASSERT_TRUE(bytes) << stream.path << ":" << stream.name;
        EXPECT_TRUE(*bytes == fixture->streamBytes(stream)) << stream.path << ":" << stream.name;
        streamsOf[record].insert(stream.name);
    }
    for (const auto& [record, names] : streamsOf) {
        std::vector<std::string> listed = volume->streamNames(record);
        // Comparing whole sets also catches a stream that is listed but was never created.
        EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), names);
    }
    for (const std::string& path : fixture->sparse) {
        // A run without an lcn has no clusters behind it, so one such run proves that the file was
        // left sparse on disk.
        RunList runs = volume->dataStream(volume->lookup(path)).runs;
        EXPECT_TRUE(std::any_of(runs.begin(), runs.end(), [](const ::Run& run) { return !run.lcn; })) << path;
    }
    // The run count is a lower bound: the file may be split further than the fixture asked for.
    for (const FixtureFragment& fragment : fixture->fragmented)
        EXPECT_GE(volume->dataStream(volume->lookup(fragment.path)).runs.size(), std::size_t(fragment.runCount))
            << fragment.path;
    for (const std::string& path : fixture->compressed)
        EXPECT_TRUE(volume->dataStream(volume->lookup(path)).flags & attributeCompressed) << path;
}

TEST_P(FixtureRead, DOSNamesAndCaseInsensitiveLookups)
{
    for (const FixtureDosName& dos : fixture->dosNames) {
        std::uint64_t directory = volume->lookup(parentOf(dos.path));
        std::uint64_t record = volume->lookup(dos.path);
        // The flag decides whether DOS names are listed. The same directory is read with true here
        // and with false below, where the short name must not appear.
        auto withDOS = volume->list(directory, true);
        auto found = std::find_if(withDOS.begin(), withDOS.end(), [&](const DirEntry& e) { return e.name == dos.dosName; });
        ASSERT_NE(found, withDOS.end()) << dos.dosName;
        // Name space 2 marks a name that is DOS only, stored beside the long name in the same
        // record.
        EXPECT_EQ(found->nameSpace, 2);
        EXPECT_EQ(found->recordNumber, record);
        for (const DirEntry& entry : volume->list(directory, false))
            EXPECT_NE(entry.name, dos.dosName);
        // The short name is hidden from the plain listing but must still be found, in lower case
        // too.
        EXPECT_EQ(volume->find(directory, lowercased(dos.dosName))->recordNumber, record);
        // The record carries a long and a short name, yet they count as one link.
        EXPECT_EQ(volume->info(record).linkCount, 1);
    }
    std::map<std::string, std::uint64_t> directories;
    for (const FixtureFile& file : fixture->files) {
        std::string dir = parentOf(file.path);
        // The directory's record number is looked up once and then reused for its other files.
        if (!directories.count(dir))
            directories[dir] = volume->lookup(dir);
        std::uint64_t directory = directories[dir];
        std::string upper = uppercased(leafOf(file.path));
        // The record number is not compared: where two names differ only in case, either of them
        // is a valid match.
        std::optional<DirEntry> found = volume->find(directory, upper);
        ASSERT_TRUE(found) << file.path;
        // Every match differs from the name asked for at most in case.
        EXPECT_EQ(uppercased(found->name), upper) << file.path;
    }
}

TEST_P(FixtureRead, FreeBytesAgreeWithNtfs3g)
{
    std::uint64_t ours = volume->freeBytes();
    // ntfs-3g claims what it mounts, also read-only, so that ntfsprogs' tools
    // refuse the image meanwhile: other tests read the cached image with
    // them, so it mounts a copy.
    ScopedTempDir temp;
    // Locals are destroyed in reverse order, so the mount goes before the temporary directory that
    // holds its image.
    ScopedMount mount(copyOfImage(*fixture, temp / "copy.img"), "ro");
    struct statvfs stats {};
    ASSERT_EQ(::statvfs(mount.path().c_str(), &stats), 0);
    // f_bfree counts blocks of f_frsize bytes, so the product is in bytes like freeBytes.
    EXPECT_EQ(ours, std::uint64_t(stats.f_bfree) * stats.f_frsize);
}

INSTANTIATE_TEST_SUITE_P(Geometries, FixtureRead,
                         ::testing::Values(Geometry{512, 512}, Geometry{4096, 512}, Geometry{65536, 512},
                                           Geometry{4096, 4096},
                                           Geometry{4096, 512, HardCase::manyStreams, "manyStreams"},
                                           Geometry{4096, 512, HardCase::fragmented, "fragmented"},
                                           Geometry{4096, 512, HardCase::largeDirectory, "largeDirectory"},
                                           Geometry{512, 512, HardCase::compressed, "compressed512"},
                                           Geometry{4096, 512, HardCase::compressed, "compressed4096"}),
                         [](const ::testing::TestParamInfo<Geometry>& info) {
                             // Test names must be unique within the suite. Built from sizes alone,
                             // the hard cases with 4096 and 512 would all be called
                             // cluster4096_sector512, like the general fixture.
                             if (info.param.name)
                                 return std::string(info.param.name);
                             return "cluster" + std::to_string(info.param.clusterSize) + "_sector"
                                 + std::to_string(info.param.sectorSize);
                         });

// Counts the reads that reach the device below.
class CountingDevice : public BlockDevice {
public:
    // Shares ownership of the inner device, which therefore lives at least as long as this
    // wrapper.
    explicit CountingDevice(std::shared_ptr<BlockDevice> inner) : m_inner(std::move(inner)) {}
    void readInto(std::uint64_t position, std::span<std::uint8_t> out) override
    {
        // One call counts as one read, whatever its length.
        ++reads;
        m_inner->readInto(position, out);
    }
    void write(std::span<const std::uint8_t> data, std::uint64_t position) override { m_inner->write(data, position); }
    bool isWritable() const override { return m_inner->isWritable(); }

    // Never reset: a test takes the value before and after a step and uses the difference.
    int reads = 0;

private:
    std::shared_ptr<BlockDevice> m_inner;
};

// A path resolves through the index blocks on its way, not through a listing
// of every directory it passes: in a large directory that would read them all.
TEST(FixtureLookup, ReadsOnlyTheIndexBlocksOnItsWay)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    const NTFSFixture& fixture = hardFixture(HardCase::largeDirectory);
    // A name from the start of the directory, one in other case from its middle, and a long one
    // near its end take different ways through the tree.
    for (const char* path : {"big/entry-000001", "big/ENTRY-017004", "big/entry-029995-with-a-longer-name-that-takes-more-room-in-the-index"}) {
        // A new device and volume for each path, so that nothing one lookup has kept in memory
        // lowers the count of the next.
        auto device = std::make_shared<CountingDevice>(std::make_shared<FileDevice>(fixture.image.string(), false));
        NTFSVolume volume(device);
        // Loaded before the count is taken, so that reading the upcase table is not charged to the
        // path lookup.
        volume.loadUpcase();
        const std::uint64_t big = volume.lookup("big");
        const int before = device->reads;
        const std::uint64_t record = volume.lookup(path);
        // The bound is for the whole path and leaves room for MFT records beside the index blocks,
        // but not for reading a directory of this size in full.
        EXPECT_LT(device->reads - before, 30) << path;
        // substr(4) drops "big/", so find searches the directory directly and has to agree with
        // the path lookup.
        EXPECT_EQ(record, volume.find(big, std::string(path).substr(4))->recordNumber) << path;
        EXPECT_THROW(volume.lookup(std::string(path) + "-missing"), NTFSError) << path;
    }
}

// What a sample image must show: the volume label, and one file by path with its size in bytes.
struct WindowsSample {
    const char* file;
    const char* label;
    const char* path;
    std::uint64_t size;
};

class WindowsRead : public ::testing::TestWithParam<WindowsSample> {};

TEST_P(WindowsRead, OpensListsAndReads)
{
    // The samples are optional: without the image the test is skipped, not failed.
    std::optional<std::filesystem::path> disk = windowsFixture(GetParam().file);
    if (!disk)
        GTEST_SKIP() << "Windows-Beispiele fehlen";
    auto file = std::make_shared<FileDevice>(disk->string(), false);
    // The image holds a partitioned disk. This device maps position 0 to the start of the
    // partition and ends with the image, so the volume can count from its own boot sector.
    auto partition = std::make_shared<OffsetDevice>(file, windowsPartitionOffset,
                                                    file->geometry().bytes - windowsPartitionOffset);
    NTFSVolume volume(partition);
    EXPECT_EQ(volume.volumeName(), GetParam().label);
    EXPECT_EQ(volume.clusterSize(), 4096);
    EXPECT_EQ(volume.mftRecordSize(), 1024);
    std::uint64_t record = volume.lookup(GetParam().path);
    EXPECT_EQ(volume.read(volume.dataStream(record), 0).size(), GetParam().size);
    EXPECT_EQ(volume.info(record).size, GetParam().size);
    // The two spellings differ only in case and must resolve to the same record.
    EXPECT_EQ(volume.lookup("SYSTEM VOLUME INFORMATION"), volume.lookup("System Volume Information"));
    // Walk the whole tree: every directory lists and every file reads.
    std::vector<std::uint64_t> pending{NTFSVolume::rootRecord};
    // $Extend holds indexes without file data.
    std::set<std::uint64_t> seen{NTFSVolume::rootRecord, 11};
    std::size_t files = 0;
    // Depth first, with the vector used as a stack. It ends because a directory is pushed only
    // when its record number is new to seen.
    while (!pending.empty()) {
        std::uint64_t directory = pending.back();
        pending.pop_back();
        for (const DirEntry& entry : volume.list(directory, false)) {
            // Going by record number stops the root's own entry from starting the walk again, and
            // counts a file with several hard links once.
            if (!seen.insert(entry.recordNumber).second)
                continue;
            if (entry.isDirectory) {
                pending.push_back(entry.recordNumber);
            } else if (entry.recordNumber >= 24) {
                ++files;
                // Compares the bytes actually read with the size the record reports.
                EXPECT_EQ(volume.read(volume.dataStream(entry.recordNumber), 0).size(),
                          volume.info(entry.recordNumber).size);
            }
        }
    }
    EXPECT_GE(files, 2u);
    EXPECT_LT(volume.freeBytes(), volume.totalBytes());
}

INSTANTIATE_TEST_SUITE_P(Samples, WindowsRead,
                         ::testing::Values(WindowsSample{"ntfs-lastaccess.raw.gz", "Last access", "test/1.txt", 143},
                                           WindowsSample{"ntfs-si-vs-fn.raw.gz", "SI-vs-FN", "test/test.txt", 14}),
                         [](const ::testing::TestParamInfo<WindowsSample>& info) {
                             // Skips the five characters of "ntfs-": the first sample gives
                             // "lastac", the second "si-vs-" and so the other name. The file names
                             // cannot serve directly, since test names may not contain hyphens or
                             // dots.
                             return std::string(info.param.file).substr(5, 6) == "lastac" ? "lastaccess" : "sivsfn";
                         });
} // namespace
