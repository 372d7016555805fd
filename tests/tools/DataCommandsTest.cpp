// put, truncate, setstream, rmstream, settime and import through the real
// binary on a fresh mkntfs volume, read back through ntfs-3g: contents and
// sizes, named streams as extended attributes, the four times as ntfs-3g
// reports them. Refusals change no byte of the image; a put that runs out of
// space leaves no new file and no old bytes behind new ones. ntfsfix -n and
// our checker pass after every test.
#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/xattr.h>

#include "tests/fixtures/NTFSFixture.h"
#include "tests/tools/ToolRun.h"
#include "tests/tools/WrittenVolume.h"
using namespace brelvaro::check;
using namespace brelvaro::ntfscli;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
namespace fs = std::filesystem;

constexpr std::uint64_t imageBytes = 32 * 1048576;
const std::string prefix = "brelvaro-ntfs: ";
const std::string systemFile = "Systemdatei kann nicht geändert werden";

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The value of an extended attribute, or nullopt when the file has none of that name.
std::optional<std::string> extendedAttribute(const fs::path& path, const std::string& name)
{
    // With a size of 0 the call only reports the length of the value. An empty value therefore
    // gives an empty string, which callers can tell from an absent attribute.
    ssize_t size = ::getxattr(path.c_str(), name.c_str(), nullptr, 0);
    if (size < 0)
        return std::nullopt;
    std::string value(std::size_t(size), '\0');
    size = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
    if (size < 0)
        return std::nullopt;
    // The second call says how much was really read, which may be less than the length asked for
    // before.
    value.resize(std::size_t(size));
    return value;
}

// The four times of $STANDARD_INFORMATION in NTFS units, as ntfs-3g reads them.
struct NTFSTimes {
    // This is the order in system.ntfs_times, with access before change; on disk the two stand the
    // other way round. The default comparison covers all four, so a time changed by accident is
    // noticed too.
    std::uint64_t created = 0, modified = 0, accessed = 0, changed = 0;
    bool operator==(const NTFSTimes&) const = default;
};

NTFSTimes ntfsTimes(const fs::path& path)
{
    std::optional<std::string> raw = extendedAttribute(path, "system.ntfs_times");
    EXPECT_TRUE(raw && raw->size() >= 32) << path;
    NTFSTimes times;
    // EXPECT_TRUE lets the function go on, so this return is what keeps the code below from
    // reading a value that is absent or too short for four fields of 8 bytes.
    if (!raw || raw->size() < 32)
        return times;
    auto field = [&](std::size_t index) {
        std::uint64_t value = 0;
        // The number is stored low byte first, so the loop starts with the highest byte, at index
        // * 8 + 7, and shifts it up as the others follow.
        for (int i = 7; i >= 0; --i)
            value = value << 8 | std::uint8_t((*raw)[index * 8 + std::size_t(i)]);
        return value;
    };
    return {field(0), field(1), field(2), field(3)};
}

// Seconds since 1970 with a fraction of 100-ns units, in NTFS units.
constexpr std::uint64_t ticks(std::int64_t seconds, std::uint64_t hundredNanoseconds = 0)
{
    // 11644473600 seconds lie between 1601 and 1970. They are added while the number is still
    // signed, so times before 1970 work: ticks(-1, 7500000) is a quarter of a second before 1970,
    // 116444735997500000.
    return std::uint64_t(seconds + 11644473600) * 10000000u + hundredNanoseconds;
}

class DataCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_NTFS_TOOLS();
        image = dir / "daten.img";
        // Each test gets a volume of its own, so it may fill or alter it freely.
        writetest::makeFreshVolume(image, 4096, imageBytes);
    }

    // The binary on the image; standard input comes from `input`.
    tooltest::CommandResult run(std::vector<std::string> words, const std::string& input = "")
    {
        words.insert(words.begin() + 1, image.string());
        // A new file for each call. Standard input is redirected even if the text is empty, so a
        // put without --from meets the end of its input and does not wait for a terminal.
        const fs::path in = inputs / ("eingabe" + std::to_string(inputCount++));
        tooltest::writeFile(in, input);
        return tooltest::runBinary(words, " < " + shellQuoted(in.string()));
    }

    void runOK(const std::vector<std::string>& words, const std::string& input = "")
    {
        tooltest::CommandResult result = run(words, input);
        // Error text counts as a failure even with status 0, so a warning on an otherwise
        // successful command is noticed.
        EXPECT_EQ(result.status, 0) << words.front() << ": " << result.err;
        EXPECT_EQ(result.err, "") << words.front();
    }

    fs::path hostFile(const std::string& name, const Bytes& bytes)
    {
        fs::path path = inputs / name;
        tooltest::writeFile(path, bytes);
        return path;
    }

    nlohmann::json stat(const std::string& path)
    {
        tooltest::CommandResult result = tooltest::runBinary({"stat", image.string(), path, "--json"});
        EXPECT_EQ(result.status, 0) << result.err;
        // Exceptions are switched off, so output that is not JSON gives a discarded value instead
        // of throwing here.
        return nlohmann::json::parse(result.out, nullptr, false);
    }

    void expectSound()
    {
        // The tests call this while the image is not mounted, so that the checkers see a finished
        // image with no other program at work on it.
        writetest::expectPeersFindNothing(image);
    }

    ScopedTempDir dir;
    // Kept apart from the folder of the image, so that host files made for a test do not turn up
    // when that folder itself is imported.
    ScopedTempDir inputs{"brelvaro-eingaben"};
    int inputCount = 0;
    fs::path image;
};

TEST_F(DataCommandsTest, PutCreatesAndReplacesFromStandardInputAndHostFiles)
{
    // The three extra bytes leave the last cluster almost empty: 5242883 bytes need 1281 clusters
    // of 4096, or 5246976 bytes.
    const Bytes big = tooltest::patternBytes(5 * 1048576 + 3, 1);
    const Bytes small = tooltest::patternBytes(1000, 2);
    const fs::path bigFile = hostFile("groß", big), smallFile = hostFile("klein", small);
    runOK({"mkdir", "/Ordner"});
    runOK({"put", "/neu.txt"}, "hallo\n");
    runOK({"put", "/Ordner/groß.bin", "--from", bigFile.string()});
    runOK({"put", "/leer.txt"});
    // Larger by smaller, smaller by larger, and a name typed in other case.
    runOK({"put", "/ersetzt.bin", "--from", bigFile.string()});
    // The lookup ignores case, so this must replace the file above and not create a second one;
    // the mount below shows that only the first spelling exists.
    runOK({"put", "/ERSETZT.BIN", "--from", smallFile.string()});
    runOK({"put", "/wächst.txt"}, "klein");
    runOK({"put", "/wächst.txt", "--from", bigFile.string()});
    // A pipe hands over its bytes in pieces far smaller than a chunk.
    CommandResult piped = runCommand("head -c 3000001 " + shellQuoted(bigFile.string()) + " | "
                                               + shellQuoted(BRELVARO_NTFS_TOOL) + " put "
                                               + shellQuoted(image.string()) + " /Rohr.bin 2>&1");
    // The shell returns the status of the last command in the pipe, which is the tool, and 2>&1
    // brings its messages into the output.
    EXPECT_EQ(piped.exitStatus, 0) << piped.output;

    // The growth steps of the writes are given back at the end.
    struct Allocation {
        const char* path;
        std::uint64_t size, allocated;
    } allocations[] = {
        {"/Ordner/groß.bin", big.size(), (big.size() + 4095) / 4096 * 4096},
        {"/ersetzt.bin", small.size(), 4096},
        {"/wächst.txt", big.size(), (big.size() + 4095) / 4096 * 4096},
        {"/Rohr.bin", 3000001, (3000001 + 4095) / 4096 * 4096},
        {"/leer.txt", 0, 0},
    };
    // The allocated size shows whether space was returned. /ersetzt.bin went from 5 MiB to 1000
    // bytes and must hold one cluster, and /Rohr.bin with 3000001 bytes must hold 733 clusters,
    // 3002368 bytes.
    for (const Allocation& a : allocations) {
        nlohmann::json info = stat(a.path);
        EXPECT_EQ(info["size"], a.size) << a.path;
        EXPECT_EQ(info["allocated"], a.allocated) << a.path;
    }
    expectSound();

    ScopedMount mount(image, "ro");
    EXPECT_EQ(tooltest::readFile(mount / "neu.txt"), "hallo\n");
    // The comparison stands inside EXPECT_TRUE so that a mismatch does not print megabytes of
    // binary data.
    EXPECT_TRUE(tooltest::readFile(mount / "Ordner" / "groß.bin") == text(big));
    EXPECT_EQ(tooltest::readFile(mount / "leer.txt"), "");
    EXPECT_FALSE(fs::exists(mount / "ERSETZT.BIN")); // the stored name stays
    EXPECT_TRUE(tooltest::readFile(mount / "ersetzt.bin") == text(small));
    EXPECT_TRUE(tooltest::readFile(mount / "wächst.txt") == text(big));
    EXPECT_TRUE(tooltest::readFile(mount / "Rohr.bin") == text(big).substr(0, 3000001));
}

TEST_F(DataCommandsTest, APutThatRunsOutOfSpaceLeavesNoNewFileAndABeginningOfTheNewContent)
{
    // 40 MiB cannot fit into an image of 32 MiB, whatever the file system takes for itself.
    const Bytes tooBig = tooltest::patternBytes(40 * 1048576, 3);
    const fs::path tooBigFile = hostFile("zu groß", tooBig);
    runOK({"put", "/alt.txt"}, "alter Inhalt\n");

    tooltest::CommandResult fresh = run({"put", "/neu.bin", "--from", tooBigFile.string()});
    EXPECT_EQ(fresh.status, 1);
    EXPECT_EQ(fresh.err, prefix + "Laufwerk ist voll\n");
    // Replacing writes over the old file, so a failure cannot bring the old text back. What
    // remains must be a beginning of the new content, with nothing of the old one behind it.
    tooltest::CommandResult replaced = run({"put", "/alt.txt", "--from", tooBigFile.string()});
    EXPECT_EQ(replaced.status, 1);
    EXPECT_EQ(replaced.err, prefix + "Laufwerk ist voll\n");
    expectSound();

    ScopedMount mount(image, "ro");
    EXPECT_FALSE(fs::exists(mount / "neu.bin"));
    std::string left = tooltest::readFile(mount / "alt.txt");
    // More than 1 MiB shows that writing had got well under way before the space ran out.
    EXPECT_GT(left.size(), 1048576u);
    EXPECT_LT(left.size(), tooBig.size());
    EXPECT_TRUE(left == text(tooBig).substr(0, left.size()));
}

TEST_F(DataCommandsTest, RefusalsSayWhyAndChangeNothing)
{
    const fs::path content = hostFile("inhalt", tooltest::patternBytes(9000, 4));
    const fs::path missing = inputs / "fehlt";
    const fs::path hostDirectory = inputs / "ordner";
    fs::create_directories(hostDirectory);
    runOK({"mkdir", "/Ordner"});
    runOK({"put", "/Datei.txt", "--from", content.string()});
    runOK({"setstream", "/Datei.txt", "farbe"}, "blau");

    const std::string noSuchFile = "Lese-/Schreibfehler: " + missing.string() + ": Datei oder Ordner nicht vorhanden";
    // The rows also fix how names are matched. /ordner finds /Ordner, and the message repeats the
    // path as typed, but the stream FARBE is not farbe. If a parent is absent, the message names
    // the parent, and if it is a file, it says that no such folder exists. A stream name of 256
    // characters is one over the limit of NTFS.
    struct Case {
        std::vector<std::string> words;
        std::string message;
    } cases[] = {
        {{"put", "/"}, "Nicht möglich: / ist ein Ordner"},
        {{"put", "/ordner"}, "Nicht möglich: /ordner ist ein Ordner"},
        {{"put", "/$MFT"}, systemFile},
        {{"put", "/$Extend/$Quota"}, systemFile},
        {{"put", "/fehlt/neu"}, "Nicht gefunden: /fehlt"},
        {{"put", "/Datei.txt/neu"}, "Nicht gefunden: Ordner /Datei.txt"},
        {{"put", "/a:b"}, "Ungültiger Name: \u201Ea:b\u201C enthält unter Windows verbotene Zeichen"},
        {{"put", "/neu", "--from", missing.string()}, noSuchFile},
        {{"put", "/neu", "--from", hostDirectory.string()},
         "Nicht möglich: " + hostDirectory.string() + ": ist ein Ordner"},
        {{"truncate", "/fehlt", "5"}, "Nicht gefunden: /fehlt"},
        {{"truncate", "/Ordner", "5"}, "Nicht möglich: /Ordner ist ein Ordner"},
        {{"truncate", "/", "5"}, "Nicht möglich: / ist ein Ordner"},
        {{"truncate", "/$MFT", "0"}, systemFile},
        {{"setstream", "/Datei.txt", "a:b"}, "Ungültiger Name: Name des Datenstroms"},
        {{"setstream", "/Datei.txt", "neue\nZeile"}, "Ungültiger Name: Name des Datenstroms"},
        {{"setstream", "/Datei.txt", std::string(256, 's')}, "Ungültiger Name: Name des Datenstroms"},
        {{"setstream", "/fehlt", "farbe"}, "Nicht gefunden: /fehlt"},
        {{"setstream", "/$MFT", "farbe"}, systemFile},
        {{"setstream", "/Datei.txt", "farbe", "--from", missing.string()}, noSuchFile},
        {{"rmstream", "/Datei.txt", "fehlt"}, "Nicht gefunden: Datenstrom \u201Efehlt\u201C von /Datei.txt"},
        {{"rmstream", "/Datei.txt", "FARBE"}, "Nicht gefunden: Datenstrom \u201EFARBE\u201C von /Datei.txt"},
        {{"rmstream", "/$Boot", "x"}, systemFile},
        {{"settime", "/fehlt", "--modified", "0"}, "Nicht gefunden: /fehlt"},
        {{"settime", "/$MFT", "--modified", "0"}, systemFile},
        {{"import", missing.string()}, noSuchFile},
        {{"import", content.string()}, "Nicht möglich: " + content.string() + ": kein Ordner"},
        {{"import", hostDirectory.string(), "/Datei.txt"}, "Nicht gefunden: Ordner /Datei.txt"},
        {{"import", hostDirectory.string(), "/Datei.txt/unter"}, "Nicht gefunden: Ordner /Datei.txt"},
        {{"import", hostDirectory.string(), "/$Extend"}, systemFile},
    };
    // Taken after the preparing writes. The comparison at the end covers the whole image and all
    // refusals together, so a difference there does not tell which row caused it.
    const std::string before = tooltest::readFile(image);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.front() + " " + c.words[1]);
        // The input is not empty, so a command that went ahead wrongly would have something to
        // write and change the image.
        tooltest::CommandResult result = run(c.words, "Eingabe");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, prefix + c.message + "\n");
    }
    // Rejected by the parser, hence status 2, and it is included in the comparison of the image
    // below.
    tooltest::CommandResult usage = run({"settime", "/Datei.txt"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_TRUE(tooltest::readFile(image) == before);
    expectSound();
}

TEST_F(DataCommandsTest, TruncateCutsAndExtendsWithZeros)
{
    struct Case {
        std::string name;
        std::size_t initial, size;
        // Empty for the row whose content fits into the file record, where the figure is not
        // checked. Otherwise it counts clusters: 10000 bytes cut to 3000 keep one, 5000 bytes need
        // two (8192), and a file grown from nothing to 8193 is all hole and takes none.
        std::optional<std::uint64_t> allocated; // for contents that are not in the record
    } cases[] = {
        {"kürzer", 10000, 3000, 4096},
        // What a file is made longer by is a hole: only the old contents take clusters.
        {"länger", 3000, 100000, 4096},
        {"aus dem Eintrag", 300, 5000, 4096},
        {"im Eintrag", 600, 10, std::nullopt},
        {"leer", 10000, 0, 0},
        {"gleich", 5000, 5000, 8192},
        {"von null", 0, 8193, 0},
    };
    std::string lines;
    for (const Case& c : cases) {
        // The seed is the initial length, so the expected content can be made again further down
        // without being kept.
        fs::path source = hostFile(c.name, tooltest::patternBytes(c.initial, std::uint32_t(c.initial)));
        // Each case adds two batch lines, a put and a truncate. The names contain spaces, which is
        // why they are quoted.
        lines += "put " + writetest::batchQuoted("/" + c.name) + " --from " + writetest::batchQuoted(source.string())
            + "\ntruncate " + writetest::batchQuoted("/" + c.name) + " " + std::to_string(c.size) + "\n";
    }
    runOK({"batch"}, lines);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json info = stat("/" + c.name);
        EXPECT_EQ(info["size"], c.size);
        if (c.allocated) {
            EXPECT_EQ(info["allocated"], *c.allocated);
        }
    }
    expectSound();

    ScopedMount mount(image, "ro");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string expected = text(tooltest::patternBytes(c.initial, std::uint32_t(c.initial)));
        // resize does what truncate should: it cuts the string, or fills it up with zero bytes.
        expected.resize(c.size, '\0');
        EXPECT_TRUE(tooltest::readFile(mount / c.name) == expected);
    }
}

TEST_F(DataCommandsTest, NamedStreamsArriveAsExtendedAttributes)
{
    const Bytes overResident = tooltest::patternBytes(300, 5);
    const Bytes tenKiB = tooltest::patternBytes(10240, 6);
    runOK({"mkdir", "/Ordner"});
    runOK({"put", "/Datei.txt"}, "Inhalt\n");
    runOK({"setstream", "/Datei.txt", "farbe"}, "blau");
    runOK({"setstream", "/Datei.txt", "groß", "--from", hostFile("groß", overResident).string()});
    // No --from and an empty standard input, so the stream exists with no content; below it must
    // read as "" and not as absent.
    runOK({"setstream", "/Datei.txt", "leer"});
    runOK({"setstream", "/Datei.txt", "ersetzt", "--from", hostFile("zehn", tenKiB).string()});
    // Four bytes replace 10 KiB, and the attribute read below must hold just these four.
    runOK({"setstream", "/Datei.txt", "ersetzt"}, "kurz");
    runOK({"setstream", "/Datei.txt", "weg"}, "gleich wieder weg");
    runOK({"rmstream", "/Datei.txt", "weg"});
    // Folders can carry named streams too, and so can the root in the next line.
    runOK({"setstream", "/Ordner", "notiz"}, "für den Ordner");
    runOK({"setstream", "/", "wurzel"}, "ganz oben");

    tooltest::CommandResult names = run({"streams", "/Datei.txt"});
    // A multiset leaves the order of the names open but still shows a name that is listed twice.
    std::multiset<std::string> listed;
    std::istringstream lines(names.out);
    for (std::string line; std::getline(lines, line);)
        listed.insert(line);
    EXPECT_EQ(listed, (std::multiset<std::string>{"farbe", "groß", "leer", "ersetzt"}));
    expectSound();

    // With this option ntfs-3g shows the stream farbe as the extended attribute user.farbe.
    ScopedMount mount(image, "ro,streams_interface=xattr");
    const fs::path file = mount / "Datei.txt";
    EXPECT_EQ(tooltest::readFile(file), "Inhalt\n");
    EXPECT_EQ(extendedAttribute(file, "user.farbe"), "blau");
    EXPECT_EQ(extendedAttribute(file, "user.groß"), text(overResident));
    EXPECT_EQ(extendedAttribute(file, "user.leer"), "");
    EXPECT_EQ(extendedAttribute(file, "user.ersetzt"), "kurz");
    EXPECT_EQ(extendedAttribute(file, "user.weg"), std::nullopt);
    EXPECT_EQ(extendedAttribute(mount / "Ordner", "user.notiz"), "für den Ordner");
    EXPECT_EQ(extendedAttribute(mount.path(), "user.wurzel"), "ganz oben");
}

TEST_F(DataCommandsTest, SetTimeChangesOnlyTheTimesGiven)
{
    for (const char* name : {"/nur erstellt", "/nur geändert", "/nur Zugriff", "/alle"})
        runOK({"put", name}, "x");
    runOK({"mkdir", "/Ordner"});
    NTFSTimes before[4];
    {
        // The block ends the mount before the tool writes to the image. Mounted read-only, it
        // cannot alter the access times it is there to record.
        ScopedMount mount(image, "ro");
        int i = 0;
        for (const char* name : {"nur erstellt", "nur geändert", "nur Zugriff", "alle"})
            before[i++] = ntfsTimes(mount / name);
    }
    runOK({"settime", "/nur erstellt", "--created", "1000000000.5"});
    runOK({"settime", "/nur geändert", "--modified=1700000000.25"});
    runOK({"settime", "/nur Zugriff", "--accessed", "-86400"});
    runOK({"settime", "/alle", "--created", "-11644473600", "--modified", "1234567890.125", "--accessed",
           "2000000000"});
    runOK({"settime", "/Ordner", "--modified", "1500000000"});
    runOK({"settime", "/", "--accessed", "1600000000.75"});
    // A fraction before 1970 counts back from the second after it.
    runOK({"settime", "/nur Zugriff", "--created", "-0.25"});
    // -0.25 lies in the second that starts at -1, so it is shown as 23:59:59 plus 0.75.
    EXPECT_EQ(stat("/nur Zugriff")["created"], "1969-12-31T23:59:59.7500000Z");
    expectSound();

    // The expected values start as copies of the earlier ones, so a time that was not given must
    // stay exactly as it was.
    NTFSTimes expected[4] = {before[0], before[1], before[2], before[3]};
    expected[0].created = ticks(1000000000, 5000000);
    // Setting the modification time moves the change time with it; the creation and access times
    // in the other rows leave it alone.
    expected[1].modified = expected[1].changed = ticks(1700000000, 2500000);
    expected[2].accessed = ticks(-86400);
    expected[2].created = ticks(-1, 7500000);
    // -11644473600 is the start of NTFS time and so becomes 0, the smallest value that can be
    // stored.
    expected[3] = {0, ticks(1234567890, 1250000), ticks(2000000000), ticks(1234567890, 1250000)};
    ScopedMount mount(image, "ro");
    int i = 0;
    for (const char* name : {"nur erstellt", "nur geändert", "nur Zugriff", "alle"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ntfsTimes(mount / name), expected[i++]);
    }
    // The fixture has a member function named stat, so the type and the system call need the
    // leading colons.
    struct ::stat seen{};
    ASSERT_EQ(::stat((mount / "nur geändert").c_str(), &seen), 0);
    EXPECT_EQ(seen.st_mtim.tv_sec, 1700000000);
    // The same times seen through the ordinary system call, which counts nanoseconds: .25 becomes
    // 250000000.
    EXPECT_EQ(seen.st_mtim.tv_nsec, 250000000);
    ASSERT_EQ(::stat((mount / "nur Zugriff").c_str(), &seen), 0);
    EXPECT_EQ(seen.st_atim.tv_sec, -86400);
    ASSERT_EQ(::stat((mount / "alle").c_str(), &seen), 0);
    EXPECT_EQ(seen.st_mtim.tv_sec, 1234567890);
    EXPECT_EQ(seen.st_mtim.tv_nsec, 125000000);
    EXPECT_EQ(seen.st_atim.tv_sec, 2000000000);
    ASSERT_EQ(::stat((mount / "Ordner").c_str(), &seen), 0);
    EXPECT_EQ(seen.st_mtim.tv_sec, 1500000000);
    ASSERT_EQ(::stat(mount.path().c_str(), &seen), 0);
    EXPECT_EQ(seen.st_atim.tv_sec, 1600000000);
    EXPECT_EQ(seen.st_atim.tv_nsec, 750000000);
}

TEST_F(DataCommandsTest, BatchLinesUseThemAndGoOnAfterAnIncompleteImport)
{
    const fs::path content = hostFile("inhalt", Bytes{'I', 'n', 'h', 'a', 'l', 't'});
    const fs::path value = hostFile("wert", Bytes{'r', 'o', 't'});
    const fs::path tree = inputs / "baum";
    fs::create_directories(tree / "unter");
    tooltest::writeFile(tree / "eins.txt", "eins\n");
    tooltest::writeFile(tree / "unter" / "zwei.txt", "zwei\n");
    fs::create_symlink("eins.txt", tree / "verweis");
    // A named pipe is something import cannot copy. It has to be passed over without being opened,
    // as reading a pipe that nobody writes to would block.
    ASSERT_EQ(::mkfifo((tree / "rohr").c_str(), 0644), 0);

    const std::string skippedLines = "Übersprungen: " + (tree / "rohr").string()
        + ": benannte Pipe\nImport unvollständig: 1 Eintrag übersprungen\n";
    tooltest::CommandResult stopped = run({"batch"}, "put /b.txt --from " + writetest::batchQuoted(content.string())
                                                         + "\nsetstream /b.txt farbe --from "
                                                         + writetest::batchQuoted(value.string())
                                                         + "\ntruncate /b.txt 4\n"
                                                           "settime /b.txt --modified 1600000000 --accessed 1600000001\n"
                                                           "import " + writetest::batchQuoted(tree.string()) + " /Baum\n"
                                                           "cat /b.txt\nstreams /b.txt\nrmstream /b.txt farbe\n"
                                                           "streams /b.txt\nls /Baum\nput /c.txt\nmkdir /nie\n");
    EXPECT_EQ(stopped.status, 1);
    // After truncate the file is "Inha" with no newline, so the stream name follows directly on
    // the same line. The second streams prints nothing, because rmstream has removed the only one,
    // and the listing of /Baum comes next.
    EXPECT_EQ(stopped.out, "Inhafarbe\neins.txt\nunter\nverweis\n");
    // The put is the eleventh line. It ends the batch, so mkdir /nie is not run, and its status 1
    // takes precedence over the 3 that the incomplete import alone would give.
    EXPECT_EQ(stopped.err, skippedLines + prefix
                  + "Zeile 11: \u201Eput\u201C braucht in \u201Ebatch\u201C die Option \u201E--from\u201C\n");

    // Without a failing line the skipped pipe is what the batch ends with.
    tooltest::CommandResult incomplete
        = run({"batch"}, "import " + writetest::batchQuoted(tree.string()) + " /Baum\nls /\n");
    // /Baum exists already, and importing into it again is allowed: only the pipe is skipped, the
    // files are not reported as existing. Status 3 means done, but with omissions.
    EXPECT_EQ(incomplete.status, 3);
    EXPECT_EQ(incomplete.out, "b.txt\nBaum\n");
    EXPECT_EQ(incomplete.err, skippedLines);
    expectSound();

    ScopedMount mount(image, "ro");
    EXPECT_EQ(tooltest::readFile(mount / "b.txt"), "Inha");
    EXPECT_EQ(tooltest::readFile(mount / "Baum" / "eins.txt"), "eins\n");
    EXPECT_EQ(tooltest::readFile(mount / "Baum" / "unter" / "zwei.txt"), "zwei\n");
    // The link keeps its relative target as text and is not replaced by a copy of the file it
    // points to.
    EXPECT_EQ(fs::read_symlink(mount / "Baum" / "verweis"), "eins.txt");
    EXPECT_FALSE(fs::exists(mount / "nie"));
    struct ::stat seen{};
    ASSERT_EQ(::stat((mount / "b.txt").c_str(), &seen), 0);
    EXPECT_EQ(seen.st_mtim.tv_sec, 1600000000);
    EXPECT_EQ(seen.st_atim.tv_sec, 1600000001);
}

TEST_F(DataCommandsTest, ImportLeavesOutTheImageItWrites)
{
    tooltest::writeFile(dir / "beiwerk.txt", "daneben\n");
    // This folder holds the image itself, which would be read while it is being written. It must
    // be left out and counted, and the file next to it must still be copied.
    tooltest::CommandResult result = run({"import", dir.path().string(), "/Kopie"});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.err, "Übersprungen: " + image.string() + ": das Abbild selbst\n"
                              "Import unvollständig: 1 Eintrag übersprungen\n");
    expectSound();
    ScopedMount mount(image, "ro");
    EXPECT_EQ(tooltest::readFile(mount / "Kopie" / "beiwerk.txt"), "daneben\n");
    EXPECT_FALSE(fs::exists(mount / "Kopie" / "daten.img"));
}

TEST_F(DataCommandsTest, ImportNeverReplacesAnEntryOfTheOtherKindOrASystemFile)
{
    runOK({"batch"}, "mkdir /Ordner\nput /datei --from " + writetest::batchQuoted(hostFile("x", Bytes{'x'}).string())
                         + "\n");
    // The tree turns the kinds round: datei is a folder here and a file in the image, and Ordner
    // is the reverse.
    const fs::path tree = inputs / "andersherum";
    fs::create_directories(tree / "datei");
    fs::create_directories(tree / "$Extend");
    tooltest::writeFile(tree / "datei" / "innen.txt", "innen\n");
    tooltest::writeFile(tree / "$Extend" / "$Quota", "nein\n");
    tooltest::writeFile(tree / "Ordner", "ich bin eine Datei\n");
    tooltest::writeFile(tree / "dazu.txt", "kommt dazu\n");

    tooltest::CommandResult result = run({"import", tree.string()});
    EXPECT_EQ(result.status, 3);
    // A skipped folder counts as one entry and its contents are not listed, which is why five
    // files and folders at fault give only three lines. They come in byte order, with $ before
    // capitals and capitals before small letters.
    EXPECT_EQ(result.err, "Übersprungen: " + (tree / "$Extend").string() + ": Systemdatei kann nicht geändert werden\n"
                  "Übersprungen: " + (tree / "Ordner").string() + ": \u201EOrdner\u201C existiert bereits\n"
                  "Übersprungen: " + (tree / "datei").string() + ": \u201Edatei\u201C existiert bereits\n"
                  "Import unvollständig: 3 Einträge übersprungen\n");
    expectSound();
    ScopedMount mount(image, "ro");
    EXPECT_TRUE(fs::is_directory(mount / "Ordner"));
    EXPECT_EQ(tooltest::readFile(mount / "datei"), "x");
    // The refusals do not stop the import, so the entry without a conflict is still copied.
    EXPECT_EQ(tooltest::readFile(mount / "dazu.txt"), "kommt dazu\n");
}
} // namespace
