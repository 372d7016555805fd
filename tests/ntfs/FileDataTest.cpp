// File contents, sizes, times and named streams written by the engine and
// read back by the engine and by ntfs-3g.
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include "extension/check/CheckResult.h"
#include "extension/device/ByteView.h"
#include "extension/device/FileDevice.h"
#include "extension/ntfs/DirIndex.h"
#include "extension/ntfs/NTFSTime.h"
#include "extension/ntfs/NameAttributes.h"
#include "tests/fixtures/NTFSFixture.h"
#include "tests/ntfs/ImageVolume.h"
#include "tests/ntfs/WritableVolume.h"
#include "tests/support/TestBytes.h"
using namespace brelvaro::check;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
// The parameter is the cluster size in bytes. The plain TEST cases further down share the suite
// name but not this fixture, so they check for the tools themselves.
class FileData : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { SKIP_WITHOUT_NTFS_TOOLS(); }
};

TEST_P(FileData, SizesAcrossEveryBoundaryReadBackEverywhere)
{
    const std::uint64_t cluster = std::uint64_t(GetParam());
    ImageVolume image(GetParam());
    // The writes run in order, then the size is set if truncateTo has a value; 0 is a real
    // truncation, nullopt leaves the size alone.
    struct Case {
        std::string name;
        std::vector<std::pair<std::uint64_t, std::size_t>> writes; // offset, length
        std::optional<std::uint64_t> truncateTo;
    };
    // Some cases end at sizes that are easy to misread: "beyondTheEnd" gives 5010 bytes with zeros
    // from 10 to 4999, and "overwrite" ends at 30010, because its last write starts at 29990 and
    // runs ten bytes over the old end.
    const std::vector<Case> cases = {
        {"empty", {}, std::nullopt},
        {"size700", {{0, 700}}, std::nullopt},
        {"size701", {{0, 701}}, std::nullopt},
        {"clusterMinus1", {{0, cluster - 1}}, std::nullopt},
        {"clusterPlus1", {{0, cluster + 1}}, std::nullopt},
        {"growsOutOfRecord", {{0, 500}, {500, 300}}, std::nullopt},
        {"beyondTheEnd", {{0, 10}, {5000, 10}}, std::nullopt},
        {"appends", {{0, 4096}, {4096, 4096}, {8192, 4096}, {12288, 4096}, {16384, 100000}}, std::nullopt},
        {"overwrite", {{0, 30000}, {100, 50}, {29990, 20}}, std::nullopt},
        {"shrunk", {{0, 3 * cluster + 5}}, cluster + 1},
        {"grown", {{0, 3000}}, 100000},
        {"toZero", {{0, 50000}}, 0},
        {"residentShrink", {{0, 600}}, 10},
    };
    std::map<std::string, Bytes> expected;
    {
        // The volume lives just in this block, so it is closed before the image is checked and
        // mounted below.
        std::unique_ptr<NTFSVolume> volume = image.open();
        std::uint32_t seed = 1;
        for (const Case& c : cases) {
            std::uint64_t file = volume->create(5, c.name, false).record;
            // What the file must hold, kept as a plain byte vector that repeats each write and
            // size change.
            Bytes model;
            for (auto [offset, length] : c.writes) {
                // A new seed for each write, so that bytes left over from an earlier write or put
                // at the wrong offset differ from the model.
                Bytes data = pattern(length, seed++);
                volume->write(file, offset, data);
                // The model grows but never shrinks here: an overwrite inside the file keeps its
                // size, and a gap before the offset is filled with zeros.
                if (model.size() < offset + length)
                    model.resize(offset + length, 0);
                std::copy(data.begin(), data.end(), model.begin() + std::ptrdiff_t(offset));
            }
            if (c.truncateTo) {
                volume->setSize(file, *c.truncateTo, false);
                // Growing adds zeros as well: "grown" ends with its 3000 written bytes and 97000
                // zeros.
                model.resize(*c.truncateTo, 0);
            }
            // Done before the checks, since the allocation expected of "shrunk" below is the one
            // left after trimming.
            volume->trimAllocation(file);
            EXPECT_EQ(volume->read(volume->dataStream(file), 0), model) << c.name;
            // The size is kept in more than one place: the file's own information and its entry in
            // the root directory, record 5, must both agree with the model.
            EXPECT_EQ(volume->info(file).size, model.size()) << c.name;
            EXPECT_EQ(volume->find(5, c.name)->size, model.size()) << c.name;
            expected[c.name] = model;
        }
        // 700 bytes stay resident only while the record has room; 701 never do.
        EXPECT_FALSE(volume->dataStream(volume->lookup("size701")).residentValue);
        // Written with 600 bytes and cut to 10, the content has to be in the record at the end.
        EXPECT_TRUE(volume->dataStream(volume->lookup("residentShrink")).residentValue);
        AttrStream trimmed = volume->dataStream(volume->lookup("shrunk"));
        // "shrunk" starts with 3 * cluster + 5 bytes, which take four clusters, and is cut to
        // cluster + 1, which take two: with 4096 that is 4097 bytes in 8192 allocated.
        EXPECT_EQ(volume->info(volume->lookup("shrunk")).allocated, 2 * cluster);
        // 50000 bytes cannot lie in the record, so the cut to zero must turn the stream back into
        // a resident one.
        EXPECT_TRUE(volume->dataStream(volume->lookup("toZero")).residentValue);
        (void)trimmed;
        EXPECT_TRUE(noClusterFreeAndUsed(*volume));
    }
    EXPECT_TRUE(image.clean());
    // Mounted read-only, so that reading through ntfs-3g does not alter the image.
    ScopedMount mount(image.image, "ro");
    for (const auto& [name, bytes] : expected)
        EXPECT_EQ(hostFile(mount / name), bytes) << name << " through ntfs-3g";
}

TEST_P(FileData, RandomWritesTruncatesAndStreamsMatchTheModel)
{
    ImageVolume image(GetParam());
    // Fixed for each cluster size, so a failing run can be repeated; the trace adds the seed to
    // each failure message.
    std::uint32_t seed = 20261218u + std::uint32_t(GetParam());
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::map<std::string, Bytes> model;
    std::map<std::string, std::map<std::string, Bytes>> streams;
    {
        std::unique_ptr<NTFSVolume> volume = image.open();
        std::vector<std::string> names = {"a.bin", "b.bin", "c.bin"};
        // model[name] creates an empty entry, so that a file the random steps never write to is
        // still compared at the end.
        for (const std::string& name : names)
            volume->create(5, name, false), model[name];
        const std::vector<std::string> streamNames = {"Zone.Identifier", "x", "lang"};
        for (int step = 0; step < 300; ++step) {
            const std::string& name = names[random() % names.size()];
            std::uint64_t file = volume->lookup(name);
            Bytes& content = model[name];
            // Two of the four values lead to a write, so about half the steps write, a quarter set
            // the size and a quarter change a stream.
            switch (random() % 4) {
            case 0:
            case 1: {
                // Reaches up to 19999 bytes past the end, so that some writes leave a gap, which
                // must read back as zeros.
                std::uint64_t offset = random() % (content.size() + 20000);
                // 1 to 9000 bytes, never none, so a write always ends behind its offset and the
                // model's new size is offset plus length.
                Bytes data = pattern(random() % 9000 + 1, std::uint32_t(step));
                volume->write(file, offset, data);
                if (content.size() < offset + data.size())
                    content.resize(offset + data.size(), 0);
                std::copy(data.begin(), data.end(), content.begin() + std::ptrdiff_t(offset));
                break;
            }
            case 2: {
                std::uint64_t size = random() % 60000;
                // The flag is drawn at random as well, and the model ignores it: the content must
                // come out the same with either value.
                volume->setSize(file, size, random() % 2);
                content.resize(size, 0);
                break;
            }
            case 3: {
                const std::string& stream = streamNames[random() % streamNames.size()];
                // Deletes only a stream the model knows, since removing one that does not exist is
                // refused with an error. When the stream is absent, the step sets it instead.
                if (random() % 4 == 0 && streams[name].count(stream)) {
                    volume->setStream(file, stream, std::nullopt);
                    streams[name].erase(stream);
                } else {
                    // 0 to 599 bytes: empty streams and lengths on both sides of the 256 bytes up
                    // to which a stream may stay in the record.
                    Bytes data = pattern(random() % 600, std::uint32_t(step));
                    volume->setStream(file, stream, data);
                    streams[name][stream] = data;
                }
                break;
            }
            }
            // Compared after each step with ASSERT, so the run stops at the step that caused the
            // difference. Content is checked after stream changes too, and streams after writes,
            // because both share the file's record.
            ASSERT_EQ(volume->read(volume->dataStream(file), 0), content) << "step " << step << " " << name;
            for (const auto& [stream, data] : streams[name])
                ASSERT_EQ(volume->readStream(file, stream), data) << "step " << step;
        }
        EXPECT_TRUE(noClusterFreeAndUsed(*volume));
    }
    EXPECT_TRUE(image.clean());
    // With this option ntfs-3g shows named streams as extended attributes under "user.".
    ScopedMount mount(image.image, "ro,streams_interface=xattr");
    for (const auto& [name, bytes] : model)
        EXPECT_EQ(hostFile(mount / name), bytes) << name;
    for (const auto& [name, byStream] : streams)
        for (const auto& [stream, data] : byStream) {
            // One byte more than expected. With a size of 0 getxattr would report the length
            // without copying, and a stream that is too long gives either a larger count or -1
            // here, instead of passing unnoticed.
            Bytes value(data.size() + 1);
            ssize_t got = ::getxattr((mount / name).c_str(), ("user." + stream).c_str(), value.data(), value.size());
            ASSERT_EQ(got, ssize_t(data.size())) << name << ":" << stream;
            value.resize(std::size_t(got));
            EXPECT_EQ(value, data);
        }
}

// The same tests run with the common size, with clusters far larger than a file record and with
// clusters smaller than one.
INSTANTIATE_TEST_SUITE_P(ClusterSizes, FileData, ::testing::Values(4096, 65536, 512));

TEST(FileStreams, ResidentLimitReplacementAndNamesNtfs3gFinds)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    ImageVolume image(4096);
    {
        std::unique_ptr<NTFSVolume> volume = image.open();
        std::uint64_t file = volume->create(5, "host.txt", false).record;
        volume->setStream(file, "empty", Bytes{});
        // 256 bytes are the most that stay in the record, and the 257 of "over" already go to
        // clusters; the two lengths pin the limit from both sides.
        volume->setStream(file, "exact", pattern(256, 1));
        volume->setStream(file, "over", pattern(257, 2));
        volume->setStream(file, "big", pattern(10240, 3));
        // Measured while "big" holds 10240 bytes, two and a half clusters and so three allocated.
        // Its replacement by 10 bytes fits in the record, and all three must be free again.
        std::uint64_t freeWithBig = volume->clusters().freeClusterCount();
        volume->setStream(file, "big", pattern(10, 4));
        EXPECT_EQ(volume->clusters().freeClusterCount(), freeWithBig + 3);
        // Read after the changes to "big", because streamOf looks into this copy and would not see
        // later ones.
        MFTRecord record = volume->readRecord(file);
        auto streamOf = [&](const std::string& name) {
            return *volume->stream(volume->allAttributes(record), AttrType::data, name);
        };
        EXPECT_TRUE(streamOf("exact").residentValue);
        EXPECT_FALSE(streamOf("over").residentValue);
        EXPECT_EQ(streamOf("over").dataSize, 257u);
        EXPECT_TRUE(streamOf("big").residentValue);
        // Removing a stream that does not exist is an error, not a silent success.
        EXPECT_EQ(errorText([&] { volume->setStream(file, "fehlt", std::nullopt); }), "Nicht gefunden: fehlt");
        EXPECT_EQ(errorText([&] { volume->setStream(file, "", Bytes{}); }), "Ungültiger Name: Name des Datenstroms");
        // Deleting makes room in the record for names that differ only in case.
        volume->setStream(file, "exact", std::nullopt);
        // Each stream holds its own name as content, without the terminating zero, so that a
        // mix-up of "A" and "a" shows when they are read back.
        for (const char* name : {"Zone.Identifier", "com.apple.quarantine", "A", "B", "a"})
            volume->setStream(file, name, Bytes(name, name + std::strlen(name)));
        EXPECT_TRUE(noClusterFreeAndUsed(*volume));
    }
    EXPECT_TRUE(image.clean());
    ScopedMount mount(image.image, "ro,streams_interface=xattr");
    // Keeps a missing stream apart from an empty one: a negative result becomes nullopt, a length
    // of zero an empty value. The checks for "empty" and "exact" depend on this.
    auto xattr = [&](const std::string& name) {
        Bytes value(20000);
        ssize_t got = ::getxattr((mount / "host.txt").c_str(), ("user." + name).c_str(), value.data(), value.size());
        value.resize(got < 0 ? 0 : std::size_t(got));
        return got < 0 ? std::optional<Bytes>() : std::optional<Bytes>(value);
    };
    EXPECT_EQ(xattr("empty"), Bytes{});
    EXPECT_EQ(xattr("over"), pattern(257, 2));
    EXPECT_EQ(xattr("big"), pattern(10, 4));
    // Deleted above to make room, so ntfs-3g must not find it either.
    EXPECT_FALSE(xattr("exact"));
    for (const char* name : {"Zone.Identifier", "com.apple.quarantine", "A", "B", "a"})
        EXPECT_EQ(xattr(name), Bytes(name, name + std::strlen(name))) << name;
}

// Content that nearly fills its record goes to clusters to make room for a
// stream added beside it; content and streams read back unchanged, through
// the engine and through ntfs-3g.
TEST(FileStreams, ContentFillingTheRecordMakesRoomForAStream)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    ImageVolume image(4096);
    // Each content size is paired with each stream size, twelve files in all, so that the room
    // left in the record varies in small steps.
    const std::vector<std::size_t> contentSizes = {570, 600, 640, 700};
    // 20 and 256 bytes may stay in the record, while 300 is over the limit for streams and goes to
    // clusters by itself.
    const std::vector<std::size_t> streamSizes = {20, 256, 300};
    auto fileName = [](std::size_t content, std::size_t stream) {
        return "f" + std::to_string(content) + "-" + std::to_string(stream);
    };
    {
        std::unique_ptr<NTFSVolume> volume = image.open();
        for (std::size_t content : contentSizes)
            for (std::size_t stream : streamSizes) {
                std::uint64_t file = volume->create(5, fileName(content, stream), false).record;
                volume->write(file, 0, pattern(content, std::uint32_t(content)));
                // The stream has to be accepted even when the record is nearly full; a refusal for
                // lack of room is the failure looked for here.
                ASSERT_NO_THROW(volume->setStream(file, "Zone.Identifier", pattern(stream, std::uint32_t(stream))))
                    << content << " bytes of content, " << stream << " of stream";
                // Read after the stream was added, since that is the step which may move the
                // content out of the record.
                EXPECT_EQ(volume->read(volume->dataStream(file), 0), pattern(content, std::uint32_t(content)));
                EXPECT_EQ(volume->readStream(file, "Zone.Identifier"), pattern(stream, std::uint32_t(stream)));
            }
        EXPECT_TRUE(noClusterFreeAndUsed(*volume));
    }
    EXPECT_TRUE(image.clean());
    ScopedMount mount(image.image, "ro,streams_interface=xattr");
    for (std::size_t content : contentSizes)
        for (std::size_t stream : streamSizes) {
            const std::filesystem::path path = mount / fileName(content, stream);
            EXPECT_EQ(hostFile(path), pattern(content, std::uint32_t(content)));
            Bytes value(stream + 1);
            ssize_t got = ::getxattr(path.c_str(), "user.Zone.Identifier", value.data(), value.size());
            ASSERT_EQ(got, ssize_t(stream)) << path;
            value.resize(std::size_t(got));
            EXPECT_EQ(value, pattern(stream, std::uint32_t(stream)));
        }
}

TEST(FileTimes, EveryCopyOfEachTime)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    ImageVolume image(4096);
    // The fractions .5 and .25 are exact in binary and whole numbers of NTFS's 100 ns units, so
    // the times can be compared for equality after the round trip.
    const double created = 1400000000.5, modified = 1500000000.25, accessed = 1600000000.0;
    {
        std::unique_ptr<NTFSVolume> volume = image.open();
        std::uint64_t folder = volume->create(5, "ordner", true).record;
        for (const char* name : {"alle", "nurZugriff", "nurAenderung"})
            volume->create(folder, name, false);
        volume->setTimes(volume->lookup("ordner/alle"), dateFromUnixSeconds(created), dateFromUnixSeconds(modified),
                         dateFromUnixSeconds(accessed));
        // A time passed as nullopt is to stay as it is; the checks on "nurZugriff" below confirm
        // it for the modification time.
        volume->setTimes(volume->lookup("ordner/nurZugriff"), std::nullopt, std::nullopt, dateFromUnixSeconds(accessed));
        volume->setTimes(volume->lookup("ordner/nurAenderung"), std::nullopt, dateFromUnixSeconds(modified), std::nullopt);
        volume->setTimes(5, std::nullopt, dateFromUnixSeconds(modified), std::nullopt);
        // Dates outside what NTFS can hold are clamped, not wrapped.
        volume->setTimes(volume->lookup("ordner"), dateFromUnixSeconds(-2e10), dateFromUnixSeconds(1e15), std::nullopt);

        std::uint64_t all = volume->lookup("ordner/alle");
        NTFSVolume::FileInfo info = volume->info(all);
        EXPECT_EQ(unixSeconds(info.created), created);
        EXPECT_EQ(unixSeconds(info.modified), modified);
        // setTimes takes no value for the change time; it is expected to follow the modification
        // time.
        EXPECT_EQ(unixSeconds(info.changed), modified);
        EXPECT_EQ(unixSeconds(info.accessed), accessed);
        // The directory entry's key carries its own copies of the times, at offsets 8, 16, 24 and
        // 32: created, modified, changed and accessed.
        Bytes key = volume->find(folder, "alle")->key;
        EXPECT_EQ(ByteView(key).u64(8), ntfsTimeFromDate(dateFromUnixSeconds(created)));
        EXPECT_EQ(ByteView(key).u64(16), ntfsTimeFromDate(dateFromUnixSeconds(modified)));
        EXPECT_EQ(ByteView(key).u64(24), ntfsTimeFromDate(dateFromUnixSeconds(modified)));
        EXPECT_EQ(ByteView(key).u64(32), ntfsTimeFromDate(dateFromUnixSeconds(accessed)));
        // The name attribute in the file's record must match the directory's key byte for byte,
        // not just in its times.
        EXPECT_EQ(nameAttributes(volume->records().readRecordBytes(all)).front().value, key);

        NTFSVolume::FileInfo onlyAccess = volume->info(volume->lookup("ordner/nurZugriff"));
        EXPECT_EQ(unixSeconds(onlyAccess.accessed), accessed);
        // The file was created just now, so its modification time cannot be the fixed one from
        // above.
        EXPECT_NE(unixSeconds(onlyAccess.modified), modified);
        EXPECT_EQ(onlyAccess.changed, onlyAccess.modified); // untouched since create
        NTFSVolume::FileInfo folderInfo = volume->info(folder);
        // NTFS counts from 1601, about 1.16e10 seconds before 1970. -2e10 lies before that and
        // becomes 0; 1e15 seconds are 1e22 units, more than 64 bits hold, and become the largest
        // value.
        EXPECT_EQ(ntfsTimeFromDate(folderInfo.created), 0u);
        EXPECT_EQ(ntfsTimeFromDate(folderInfo.modified), UINT64_MAX);
    }
    EXPECT_TRUE(image.clean());
    ScopedMount mount(image.image, "ro");
    struct stat st {};
    ASSERT_EQ(::stat((mount / "ordner" / "alle").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
    // The quarter second of 1500000000.25 has to survive as 250000000 ns.
    EXPECT_EQ(st.st_mtim.tv_nsec, 250000000);
    EXPECT_EQ(st.st_atim.tv_sec, 1600000000);
}

TEST(FileData, AFullVolumeKeepsEverythingAndGivesSpaceBack)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    ImageVolume image(4096, "20M");
    std::vector<std::pair<std::string, Bytes>> written;
    {
        std::unique_ptr<NTFSVolume> volume = image.open();
        // The $MFT and the root index grow once and keep their clusters; let
        // them grow before measuring.
        for (int i = 0; i < 40; ++i)
            volume->create(5, "warm-" + std::to_string(i), false);
        for (int i = 0; i < 40; ++i)
            volume->remove(5, "warm-" + std::to_string(i));
        std::uint64_t freeAtStart = volume->freeBytes();
        // Has no end condition: the loop is left through the break once a write finds no space.
        for (int i = 0;; ++i) {
            std::string name = "fill-" + std::to_string(i);
            std::uint64_t file = volume->create(5, name, false).record;
            // Not a multiple of the cluster size: 777777 bytes take 190 clusters, the last of them
            // partly filled.
            Bytes data = pattern(777777, std::uint32_t(i));
            try {
                volume->write(file, 0, data);
            } catch (const NTFSError& error) {
                // Lack of space is the one error allowed here; any other kind ends the test.
                ASSERT_EQ(error.kind(), NTFSError::Kind::noSpace) << error.description();
                // The file whose write failed counts too: whatever it holds right after the
                // failure must still be there when all files are compared below.
                written.emplace_back(name, volume->read(volume->dataStream(file), 0));
                break;
            }
            written.emplace_back(name, data);
            // Stops a loop that never runs out of space. A volume of 20M holds fewer than thirty
            // such files, so 100 is out of reach.
            ASSERT_LT(i, 100);
        }
        // A write far beyond the end builds no buffer of its extent: the gap
        // is a hole, and only the written bytes need space.
        std::uint64_t far = volume->create(5, "weit", false).record;
        // The last file failed with the same number of bytes, so these cannot fit either, wherever
        // they are placed.
        EXPECT_EQ(errorText([&] { volume->write(far, 1ULL << 40, Bytes(777777, 1)); }), "Laufwerk ist voll");
        // Compared after both failed writes, so that neither may have touched a cluster of an
        // earlier file.
        for (const auto& [name, data] : written)
            EXPECT_EQ(volume->read(volume->dataStream(volume->lookup(name)), 0), data) << name;
        for (const auto& [name, data] : written)
            volume->remove(5, name);
        volume->remove(5, "weit");
        // Exact equality: the clusters of the partly written files, "weit" included, must come
        // back as well.
        EXPECT_EQ(volume->freeBytes(), freeAtStart);
        EXPECT_TRUE(noClusterFreeAndUsed(*volume));
    }
    EXPECT_TRUE(image.clean());
}

// A resident file that grows beyond the free space moves its content to a
// cluster before the rest of the allocation fails: that cluster goes back too.
TEST(FileData, GrowingBeyondTheFreeSpaceKeepsNoCluster)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    ImageVolume image(4096, "20M");
    const Bytes small = pattern(100, 1);
    {
        std::unique_ptr<NTFSVolume> volume = image.open();
        std::uint64_t filler = volume->create(5, "fuellung", false).record;
        std::uint64_t resident = volume->create(5, "klein", false).record;
        // Written before the filler takes the space, so that 100 bytes lie in the record when the
        // large writes begin.
        volume->write(resident, 0, small);
        // Leaves about eight clusters free. The exact number is measured after the trim, and the
        // checks use that one.
        volume->write(filler, 0, pattern(std::size_t(volume->clusters().freeClusterCount() - 8) * 4096, 2));
        volume->trimAllocation(filler);
        const std::uint64_t freeBefore = volume->clusters().freeClusterCount();
        // With no free cluster the write would fail before the content leaves the record, and the
        // case meant here would not arise.
        ASSERT_GT(freeBefore, 1u);
        // One cluster more than is free: with 8 free, 9 * 4096 = 36864 bytes.
        const Bytes tooLarge((freeBefore + 1) * 4096, 7);
        struct Case {
            const char* what;
            std::function<void()> call;
        };
        const Case cases[] = {
            {"write", [&] { volume->write(resident, 0, tooLarge); }},
            {"write behind the end", [&] { volume->write(resident, freeBefore * 4096, tooLarge); }},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(errorText(c.call), "Laufwerk ist voll") << c.what;
            // Count and content are checked after each case, which also means that the second one
            // starts from the same state as the first.
            EXPECT_EQ(volume->clusters().freeClusterCount(), freeBefore) << c.what;
            EXPECT_EQ(volume->read(volume->dataStream(resident), 0), small) << c.what;
        }
        EXPECT_TRUE(noClusterFreeAndUsed(*volume));
    }
    std::unique_ptr<NTFSVolume> reopened = image.open();
    std::uint64_t freeOnDisk = reopened->freeBytes() / 4096;
    // Compares the two counts on a newly opened volume, so that the result does not come from the
    // state of the one that did the writes.
    EXPECT_EQ(freeOnDisk, reopened->clusters().freeClusterCount());
    // Closes the volume before the image is checked and handed to ntfsresize.
    reopened.reset();
    EXPECT_TRUE(image.clean());
    // A second opinion from outside: with --info ntfsresize examines the volume without changing
    // it. Error output is joined in, so that a failure message shows the reason.
    CommandResult resize = runCommand("ntfsresize --info --force " + shellQuoted(image.image.string()) + " 2>&1");
    EXPECT_EQ(resize.exitStatus, 0) << resize.output;
}

TEST(FileData, RefusalsChangeNothing)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    const NTFSFixture& fixture = ntfsFixture(4096);
    ScopedTempDir dir;
    // The fixture's image is left alone; the volume is opened for writing on a copy.
    std::filesystem::path copy = copyOfImage(fixture, dir / "copy.img");
    NTFSVolume volume(std::make_shared<FileDevice>(copy.string(), true));
    volume.prepareForWriting();
    // front() on an empty list is undefined, so the fixture must offer a compressed file before
    // the test goes on.
    ASSERT_FALSE(fixture.compressed.empty());
    std::uint64_t compressed = volume.lookup(fixture.compressed.front());
    EXPECT_EQ(errorText([&] { volume.write(compressed, 0, Bytes{1}); }),
              "Noch nicht unterstützt: komprimierte, verschlüsselte oder lückenhafte Datei");
    // "deep" is a directory, and the message names its record number, which is therefore looked up
    // for the expected text.
    EXPECT_EQ(errorText([&] { volume.setSize(volume.lookup("deep"), 0, false); }),
              "Nicht möglich: Eintrag " + std::to_string(volume.lookup("deep")) + " ist keine Datei");
    // Neither the system files nor the files in $Extend take data changes.
    for (std::uint64_t system : {std::uint64_t(0), std::uint64_t(6), volume.lookup("$Extend/$Quota")}) {
        EXPECT_EQ(errorText([&] { volume.write(system, 0, Bytes{1}); }),
                  "Systemdatei kann nicht geändert werden");
        EXPECT_EQ(errorText([&] { volume.setSize(system, 0, false); }),
                  "Systemdatei kann nicht geändert werden");
    }
    NTFSVolume readOnly(std::make_shared<FileDevice>(copy.string(), false));
    // The same compressed file as above, but with a different message: on a volume opened for
    // reading, that refusal comes before the one about the kind of file.
    EXPECT_EQ(errorText([&] { readOnly.write(compressed, 0, Bytes{1}); }), "Laufwerk ist nur zum Lesen geöffnet");
}
} // namespace
