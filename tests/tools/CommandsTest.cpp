// The subcommands run in-process on the sample volume, checked against the
// source tree and against ntfsls and ntfsinfo.
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "extension/device/ByteView.h"
#include "extension/device/FileDevice.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/NTFSVolume.h"
#include "tests/tools/ImagePatch.h"
#include "tests/tools/SampleVolume.h"
#include "tests/tools/ToolRun.h"
#include "tools/brelvaro-ntfs/StreamCopy.h"
using namespace brelvaro::ntfscli;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
using namespace tooltest;
class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sample = SampleVolume::shared();
        // The skip ends the test before its body, so sample is set wherever a test uses it.
        if (!sample)
            GTEST_SKIP() << "needs root and /dev/fuse for ntfs-3g";
        image = sample->image.string();
    }

    // Gives the output of a command that must succeed: a status other than 0 or any error text
    // fails the test, although the output is still returned. The words must hold at least the
    // command, because the image is inserted behind it: ls -a becomes ls, image, -a.
    std::string run(std::vector<std::string> words)
    {
        words.insert(words.begin() + 1, image);
        ToolRun result = runInProcess(words);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        return result.out;
    }

    // The German description of the NTFSError the command line raises.
    std::string failure(std::vector<std::string> words)
    {
        words.insert(words.begin() + 1, image);
        // Run in-process, an NTFSError leaves the tool as an exception, so its text can be
        // compared without the program name in front. If nothing is thrown, the returned "(no
        // error)" makes the comparison fail visibly.
        try {
            runInProcess(words);
        } catch (const NTFSError& error) {
            return error.description();
        }
        return "(no error)";
    }

    const SampleVolume* sample = nullptr;
    std::string image;
};

// Records every write the stream receives, to show that cat writes in bounded chunks.
class ChunkRecorder : public std::streambuf {
public:
    std::string bytes;
    std::vector<std::streamsize> writes;

protected:
    std::streamsize xsputn(const char* data, std::streamsize count) override
    {
        // A block handed to the stream with write() arrives here in one call, so each recorded
        // count is the size of one write.
        writes.push_back(count);
        bytes.append(data, std::size_t(count));
        // Reporting the full count tells the stream that everything was taken; a smaller one would
        // set its error state.
        return count;
    }
    // This buffer has no put area, so characters written singly come here and are recorded as
    // writes of one byte.
    int overflow(int c) override
    {
        if (c != traits_type::eof())
            xsputn(reinterpret_cast<const char*>(&c), 1);
        return c;
    }
};

TEST_F(CommandsTest, InfoAgreesWithNtfsinfo)
{
    nlohmann::json info = nlohmann::json::parse(run({"info", "--json"}));
    CommandResult oracle = runCommand("ntfsinfo -m " + shellQuoted(image));
    ASSERT_EQ(oracle.status, 0) << oracle.err;
    std::smatch free;
    // The free space is taken from ntfsinfo and not fixed as a number, as it depends on what the
    // sample holds.
    ASSERT_TRUE(std::regex_search(oracle.out, free, std::regex("Free Clusters: (\\d+)")));

    EXPECT_EQ(info["label"], SampleVolume::label);
    // The serial number appears in three forms that must agree. It has 64 bits, and a JSON reader
    // that keeps numbers as doubles would round it, while the two strings survive.
    const std::uint64_t serial = std::stoull(info["serialNumberHex"].get<std::string>(), nullptr, 16);
    EXPECT_EQ(info["serialNumber"].get<std::uint64_t>(), serial);
    EXPECT_EQ(info["serialNumberString"], std::to_string(serial));
    EXPECT_EQ(info["ntfsVersion"], "3.1");
    EXPECT_EQ(info["dirty"], false);
    EXPECT_EQ(info["clusterSize"], 4096);
    EXPECT_EQ(info["bytesPerSector"], 512);
    EXPECT_EQ(info["mftRecordSize"], 1024);
    EXPECT_EQ(info["totalBytes"], 32 * 1048576 - 512); // mkntfs keeps the last sector for the boot copy
    // ntfsinfo counts clusters, so its figure is multiplied by the cluster size checked above.
    EXPECT_EQ(info["freeBytes"].get<std::uint64_t>(), std::stoull(free[1]) * 4096);
    EXPECT_NE(oracle.out.find("Volume Version: 3.1"), std::string::npos);
    EXPECT_NE(oracle.out.find("Volume Name: " + std::string(SampleVolume::label)), std::string::npos);

    std::string text = run({"info"});
    EXPECT_NE(text.find("Bezeichnung:         Probe\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Seriennummer:        " + info["serialNumberHex"].get<std::string>() + "\n"),
              std::string::npos);
    EXPECT_NE(text.find("NTFS-Version:        3.1\n"), std::string::npos);
    EXPECT_NE(text.find("Dirty-Flag:          nicht gesetzt"), std::string::npos);
}

TEST_F(CommandsTest, ListingsMatchNtfsls)
{
    for (const char* directory : {"/", "/Ordner", "/Ordner/Unter", "/Ordner/Leer"}) {
        SCOPED_TRACE(directory);
        CommandResult oracle = runCommand("ntfsls -p " + shellQuoted(directory) + " " + shellQuoted(image));
        ASSERT_EQ(oracle.status, 0) << oracle.err;
        // The whole text is compared, so the order of the names must match as well as the names;
        // the dot entries are taken out because a plain ls leaves them out.
        EXPECT_EQ(run({"ls", directory}), withoutDotEntries(oracle.out));
    }
    // The order ignores case, with big.bin before Grüße.txt and hallo.txt before Komprimiert, and
    // the file with a DOS name appears once, under its long name.
    EXPECT_EQ(run({"ls"}), "big.bin\nGrüße.txt\nhallo.txt\nKomprimiert\nLangerDateiname.txt\nleer.txt\nOrdner\n");
}

TEST_F(CommandsTest, AllShowsSystemFilesAndDOSNames)
{
    std::string plain = run({"ls"});
    std::string all = run({"ls", "-a"});
    for (const std::string name : {"$MFT", "$Bitmap", "$Extend", ".", SampleVolume::dosName}) {
        // The newlines on both sides make this a match of a whole line. Without them the entry "."
        // would be found inside names such as hallo.txt.
        EXPECT_EQ(plain.find("\n" + name + "\n"), std::string::npos) << name;
        EXPECT_NE(all.find("\n" + name + "\n"), std::string::npos) << name;
    }
    EXPECT_NE(all.find("\nLangerDateiname.txt\n"), std::string::npos);
}

TEST_F(CommandsTest, LongListingShowsRecordTypeSizeAndTime)
{
    std::string listing = run({"ls", "-l"});
    // The fraction has seven digits because NTFS counts in units of 100 ns; it is optional in the
    // pattern.
    const std::string time = "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d{7})?Z";
    // 13 is the length of "Hallo, Welt!" with its newline.
    EXPECT_TRUE(std::regex_search(listing, std::regex("\\n? +\\d+  Datei +13  " + time + " +hallo\\.txt\\n")))
        << listing;
    EXPECT_TRUE(std::regex_search(listing, std::regex("\\n +\\d+  Ordner +0  " + time + " +Ordner\\n")));
    EXPECT_TRUE(std::regex_search(listing, std::regex(" +\\d+  Datei +" + std::to_string(SampleVolume::bigBytes)
                                                      + "  " + time + " +big\\.bin\\n")));
}

TEST_F(CommandsTest, PathToAFileListsThatFileUnderItsStoredName)
{
    // The lookup ignores case and the output shows the name as stored, not as typed. The next call
    // also leaves out the leading slash.
    EXPECT_EQ(run({"ls", "/ORDNER/INNEN.TXT"}), "innen.txt\n");
    nlohmann::json one = nlohmann::json::parse(run({"ls", "ordner/innen.txt", "--json"}));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0]["name"], "innen.txt");
    // "im Ordner" and its newline make 10 bytes.
    EXPECT_EQ(one[0]["size"], 10);
}

TEST_F(CommandsTest, JSONListingIsAnArrayOfEntries)
{
    nlohmann::json entries = nlohmann::json::parse(run({"ls", "/Ordner", "--json"}));
    ASSERT_TRUE(entries.is_array());
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0]["name"], "innen.txt");
    EXPECT_EQ(entries[0]["isDirectory"], false);
    EXPECT_EQ(entries[1]["name"], "Leer");
    EXPECT_EQ(entries[1]["isDirectory"], true);
    EXPECT_EQ(entries[2]["name"], "Unter");
    for (const auto& entry : entries) {
        // NTFS sets the first 24 file records aside for itself, so an ordinary entry has number 24
        // or above.
        EXPECT_GE(entry["record"].get<std::uint64_t>(), 24u);
        EXPECT_TRUE(std::regex_match(entry["modified"].get<std::string>(), std::regex("\\d{4}-.*Z")));
    }
}

TEST_F(CommandsTest, StatGivesTheFileInformation)
{
    nlohmann::json big = nlohmann::json::parse(run({"stat", "/big.bin", "--json"}));
    EXPECT_EQ(big["path"], "/big.bin");
    EXPECT_EQ(big["isDirectory"], false);
    EXPECT_EQ(big["size"], SampleVolume::bigBytes);
    // The file is neither compressed nor sparse, so its clusters cover at least its size.
    EXPECT_GE(big["allocated"].get<std::uint64_t>(), SampleVolume::bigBytes);
    EXPECT_EQ(big["linkCount"], 1);
    // Record 5 is the root directory in every NTFS volume.
    EXPECT_EQ(big["parent"], 5);
    for (const char* field : {"created", "modified", "changed", "accessed"})
        EXPECT_TRUE(big[field].is_string()) << field;
    nlohmann::json listed = nlohmann::json::parse(run({"ls", "/big.bin", "--json"}));
    // The same record number is called "number" by stat and "record" by ls.
    EXPECT_EQ(big["number"], listed[0]["record"]);

    std::string folder = run({"stat", "/Ordner/Unter"});
    EXPECT_NE(folder.find("Pfad:                /Ordner/Unter\n"), std::string::npos) << folder;
    EXPECT_NE(folder.find("Typ:                 Ordner\n"), std::string::npos);
    EXPECT_NE(run({"stat", SampleVolume::compressedPath}).find("(Archiv, komprimiert)"), std::string::npos);
}

TEST_F(CommandsTest, StreamsListsTheNamedStreams)
{
    EXPECT_EQ(run({"streams", "/hallo.txt"}), std::string(SampleVolume::streamName) + "\n");
    // The unnamed stream that holds a file's ordinary content is not listed, so a file without
    // others gives no output at all.
    EXPECT_EQ(run({"streams", "/leer.txt"}), "");
}

TEST_F(CommandsTest, CatWritesTheUnnamedOrANamedStream)
{
    EXPECT_EQ(run({"cat", "/hallo.txt"}), "Hallo, Welt!\n");
    EXPECT_EQ(run({"cat", "/hallo.txt", "--stream", SampleVolume::streamName}), SampleVolume::streamText);
    EXPECT_EQ(run({"cat", "/leer.txt"}), "");
    EXPECT_EQ(run({"cat", "/Grüße.txt"}), "Umlaute: äöü ß\n");
}

TEST_F(CommandsTest, CatStreamsABigFileInBoundedChunks)
{
    ChunkRecorder recorder;
    std::ostream out(&recorder);
    std::ostringstream err;
    // Runs the tool on a stream of its own, since run() would return only the joined text and lose
    // the borders between the writes.
    ASSERT_EQ(runTool(parseArguments({"cat", image, "/big.bin"}), out, err), 0);
    EXPECT_EQ(recorder.bytes, readFile(sample->source / "big.bin"));
    // The equal bytes show that nothing was lost, the number of writes that the file was not sent
    // in one go, and the loop that no write exceeds the chunk size.
    EXPECT_GE(recorder.writes.size(), 4u);
    for (std::streamsize size : recorder.writes)
        EXPECT_LE(size, copyChunkBytes);
}

TEST_F(CommandsTest, FailuresCarryTheGermanDescription)
{
    EXPECT_EQ(failure({"ls", "/gibt/es/nicht"}), "Nicht gefunden: /gibt/es/nicht");
    EXPECT_EQ(failure({"stat", "/nichts"}), "Nicht gefunden: /nichts");
    EXPECT_EQ(failure({"cat", "/hallo.txt", "--stream", "nix"}), "Nicht gefunden: Datenstrom \u201Enix\u201C von /hallo.txt");
    // Compressed files are read, not refused.
    EXPECT_EQ(run({"cat", SampleVolume::compressedPath}).substr(0, 14), "gut zu packen\n");
}
} // namespace

namespace {
TEST_F(CommandsTest, DirtyFlagComesFromVolumeInformation)
{
    TempDir dir;
    const std::filesystem::path copy = dir / "dirty.img";
    // The sample is shared with other tests, so the flag is set in a copy.
    std::filesystem::copy_file(sample->image, copy);
    {
        NTFSVolume volume(std::make_shared<FileDevice>(copy.string(), false));
        Bytes record = volume.records().readRecordBytes(SystemRecord::volume);
        std::size_t flagsAt = 0;
        // The flags are a 16-bit field at byte 10 of the value, behind eight reserved bytes and
        // the two bytes of the version. The place in the record is therefore attribute offset plus
        // value offset plus 10.
        for (const RawAttr& attribute : rawAttributes(record).attributes)
            if (attribute.type == AttrType::volumeInformation)
                flagsAt = std::size_t(attribute.offset) + ByteView(record).u16(std::size_t(attribute.offset) + AttrField::valueOffset) + 10;
        // Zero can stand for "not found" because the record's header comes before its first
        // attribute.
        ASSERT_NE(flagsAt, 0u);
        // 0x0001 is the dirty bit. It is added with OR so that other flags stay as they are, then
        // stored low byte first, as NTFS keeps its numbers.
        std::uint16_t flags = ByteView(record).u16(flagsAt) | 0x0001;
        patchRecordField(copy, volume, SystemRecord::volume, flagsAt, {std::uint8_t(flags), std::uint8_t(flags >> 8)});
    }
    // run() reads this member, so from here on the commands work on the copy.
    image = copy.string();
    EXPECT_EQ(nlohmann::json::parse(run({"info", "--json"}))["dirty"], true);
    EXPECT_NE(run({"info"}).find("Dirty-Flag:          gesetzt (Volume-Flags 0x0001)"), std::string::npos);
    // ntfsinfo confirms that the patch hit the right field, so the tool is not merely agreeing
    // with this test's own arithmetic. -f lets it go on with a volume that is marked dirty.
    CommandResult oracle = runCommand("ntfsinfo -f -m " + shellQuoted(image) + " | grep 'Volume Flags'");
    EXPECT_NE(oracle.out.find("0x0001 DIRTY"), std::string::npos) << oracle.out;
}
} // namespace
