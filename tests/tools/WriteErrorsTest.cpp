// The write subcommands where they must refuse: bad names, names that exist,
// directories that are not empty, system files, moves below oneself, and
// volumes that are not safe to write. Each refusal reaches the user as the
// German text with exit status 1 and leaves the image byte for byte as it was.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "extension/device/ByteWriter.h"
#include "extension/device/FileDevice.h"
#include "extension/ntfs/AttrType.h"
#include "extension/ntfs/NTFSVolume.h"
#include "tests/fixtures/NTFSFixture.h"
#include "tests/tools/ToolRun.h"
#include "tests/tools/WrittenVolume.h"
using namespace brelvaro::check;
using namespace brelvaro::ntfscli;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
using writetest::Tree;

constexpr std::uint64_t imageBytes = 32 * 1048576;
const std::string prefix = "brelvaro-ntfs: ";

std::string fileBytes(const std::filesystem::path& path) { return tooltest::readFile(path); }

tooltest::CommandResult ours(const std::filesystem::path& image, std::vector<std::string> words,
                             const std::string& input = "")
{
    words.insert(words.begin() + 1, image.string());
    if (words.front() != "batch")
        return tooltest::runBinary(words);
    const std::filesystem::path lines = image.string() + ".zeilen";
    tooltest::writeFile(lines, input);
    return tooltest::runBinary(words, " < " + shellQuoted(lines.string()));
}

class WriteErrorsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_NTFS_TOOLS();
        image = dir / "fehler.img";
        writetest::makeFreshVolume(image, 4096, imageBytes);
        {
            // What only other drivers make: hard links and names that differ in case alone.
            ScopedMount mount(image);
            CommandResult made = runCommand("cd " + shellQuoted(mount.path().string())
                                            + " && echo eins > orig && ln orig zweiter && touch fall FALL 2>&1");
            ASSERT_EQ(made.exitStatus, 0) << made.output;
            ASSERT_TRUE(mount.unmount());
        }
        tooltest::CommandResult made = ours(image, {"batch"},
                                            "mkdir /Ordner\nmkdir /Ordner/Unter\ntouch /Ordner/innen.txt\n"
                                            "touch /a.txt\ntouch /b.txt\n");
        ASSERT_EQ(made.status, 0) << made.err;
        expected = {"orig", "zweiter", "fall", "FALL", "Ordner", "Ordner/Unter", "Ordner/innen.txt", "a.txt", "b.txt"};
    }

    void expectSound()
    {
        EXPECT_EQ(writetest::treeDifference(expected, writetest::treeSeenByNtfs3g(image)), "");
        writetest::expectPeersFindNothing(image);
    }

    ScopedTempDir dir;
    std::filesystem::path image;
    Tree expected;
};

TEST_F(WriteErrorsTest, RefusalsSayWhyAndChangeNothing)
{
    const std::string forbidden = "Ungültiger Name: \u201EAkte:1\u201C enthält unter Windows verbotene Zeichen";
    const std::string systemRemove = "Systemdatei kann nicht geändert werden";
    const std::string systemRename = systemRemove;
    const std::string notUTF8 = "Ungültiger Name: ";
    struct Case {
        std::vector<std::string> words;
        std::string message;
    } cases[] = {
        {{"mkdir", "/Akte:1"}, forbidden},
        {{"mv", "/a.txt", "/Ordner/Akte:1"}, forbidden},
        {{"touch", "/Bericht."}, "Ungültiger Name: darf nicht auf Punkt oder Leerzeichen enden"},
        {{"mkdir", "/Ordner/ "}, "Ungültiger Name: darf nicht auf Punkt oder Leerzeichen enden"},
        {{"mkdir", "/Ordner/.."}, "Ungültiger Name: .."},
        {{"touch", "/" + std::string(256, 'x')}, "Name zu lang (mehr als 255 Zeichen): " + std::string(256, 'x')},
        {{"mkdir", "/ordner"}, "\u201Eordner\u201C existiert bereits"},
        {{"mkdir", "/Ordner/innen.TXT"}, "\u201Einnen.TXT\u201C existiert bereits"},
        {{"mkdir", "/"}, "\u201E/\u201C existiert bereits"},
        {{"mv", "/a.txt", "/B.TXT"}, "\u201EB.TXT\u201C existiert bereits"},
        // Another name of the same file is a name that exists, not a case-only rename.
        {{"mv", "/orig", "/zweiter"}, "\u201Ezweiter\u201C existiert bereits"},
        {{"ln", "/Ordner", "/Zweitordner"}, "Ordner haben nur einen Namen"},
        {{"ln", "/a.txt", "/B.TXT"}, "\u201EB.TXT\u201C existiert bereits"},
        {{"ln", "/a.txt", "/$Extend/a"}, systemRemove},
        {{"ln", "/fehlt.txt", "/neu"}, "Nicht gefunden: /fehlt.txt"},
        {{"rm", "/Ordner"}, "Ordner ist nicht leer"},
        {{"rm", "/$MFT"}, systemRemove},
        {{"rm", "-r", "/$Extend"}, systemRemove},
        {{"rm", "/$Extend/$Quota"}, systemRemove},
        {{"rm", "-r", "/"}, systemRemove},
        {{"mv", "/$Boot", "/Boot"}, systemRename},
        {{"mv", "/$Extend/$ObjId", "/Ordner"}, systemRename},
        {{"mv", "/", "/Ordner"}, systemRename},
        {{"mv", "/Ordner", "/Ordner/Unter"}, "Nicht möglich: Ordner kann nicht in sich selbst verschoben werden"},
        {{"rm", "/fehlt.txt"}, "Nicht gefunden: /fehlt.txt"},
        {{"mv", "/fehlt.txt", "/Ordner"}, "Nicht gefunden: /fehlt.txt"},
        {{"mkdir", "/fehlt/neu"}, "Nicht gefunden: /fehlt"},
        {{"mv", "/a.txt", "/fehlt/a.txt"}, "Nicht gefunden: /fehlt"},
        {{"touch", "/a.txt/neu"}, "Nicht gefunden: Ordner /a.txt"},
        {{"mkdir", "/A.TXT/tiefer/neu"}, "Nicht gefunden: Ordner /A.TXT"},
        // Names that are not UTF-8 would become U+FFFD and meet each other.
        {{"mkdir", "/a\xff"}, notUTF8 + "\u201E/a\\xFF\u201C ist kein gültiges UTF-8 (Bytefolge \\xFF an Stelle 3)"},
        {{"touch", "/Ordner/\xc3("}, notUTF8 + "\u201E/Ordner/\\xC3(\u201C ist kein gültiges UTF-8 (Bytefolge \\xC3 an Stelle 9)"},
        {{"mv", "/a.txt", "/\xed\xa0\x80"},
         notUTF8 + "\u201E/\\xED\\xA0\\x80\u201C ist kein gültiges UTF-8 (Bytefolge \\xED an Stelle 2)"},
        {{"mv", "/a.txt", "/\xf0\x9f\x98"},
         notUTF8 + "\u201E/\\xF0\\x9F\\x98\u201C ist kein gültiges UTF-8 (Bytefolge \\xF0\\x9F\\x98 an Stelle 2)"},
    };
    const std::string before = fileBytes(image);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.front() + " " + c.words.back());
        tooltest::CommandResult result = ours(image, c.words);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, prefix + c.message + "\n");
    }
    // touch of an existing name, in any case, succeeds and writes nothing.
    for (const char* path : {"/a.txt", "/A.TXT", "/Ordner", "/$MFT"}) {
        tooltest::CommandResult result = ours(image, {"touch", path});
        EXPECT_EQ(result.status, 0) << result.err;
    }
    EXPECT_TRUE(fileBytes(image) == before);
    expectSound();
}

// Each change of a system file, or of anything inside $Extend, is refused
// with the same words, and writes nothing.
TEST_F(WriteErrorsTest, SystemFilesTakeNoChange)
{
    const std::filesystem::path host = dir / "quelle";
    std::filesystem::create_directories(host);
    tooltest::writeFile(host / "datei", "inhalt\n");
    const std::filesystem::path content = host / "datei";
    struct Target {
        std::string path;
        bool isDirectory;
    } targets[] = {{"/$MFT", false},          {"/$Volume", false},        {"/$Bitmap", false},
                   {"/$Boot", false},         {"/$Secure", false},        {"/$UpCase", false},
                   {"/$Extend/$Quota", false}, {"/$Extend/$ObjId", false}, {"/$Extend/$Reparse", false},
                   {"/$Extend", true}};
    const std::string before = fileBytes(image);
    for (const Target& t : targets) {
        std::vector<std::vector<std::string>> changes = {
            {"setstream", t.path, "farbe", "--from", content.string()},
            {"rmstream", t.path, "farbe"},
            {"settime", t.path, "--modified", "0"},
            {"rm", t.path},
            {"rm", "-r", t.path},
            {"mv", t.path, "/raus"},
            {"mv", t.path, "/Ordner"},
            {"ln", t.path, "/raus"},
        };
        if (t.isDirectory) {
            for (const char* command : {"mkdir", "touch", "put"})
                changes.push_back({command, t.path + "/neu", "--from", content.string()});
            changes.push_back({"mv", "/a.txt", t.path + "/a.txt"});
            changes.push_back({"mv", "/a.txt", t.path});
            changes.push_back({"import", host.string(), t.path});
        } else {
            changes.push_back({"put", t.path, "--from", content.string()});
            changes.push_back({"truncate", t.path, "0"});
        }
        for (std::vector<std::string>& words : changes) {
            if (words.front() == "mkdir" || words.front() == "touch")
                words.resize(2);
            SCOPED_TRACE(words.front() + " " + words[1] + " " + (words.size() > 2 ? words[2] : ""));
            tooltest::CommandResult result = ours(image, words);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, prefix + "Systemdatei kann nicht geändert werden\n");
        }
    }
    EXPECT_TRUE(fileBytes(image) == before);
    expectSound();
}

TEST_F(WriteErrorsTest, LinksGiveAFileMoreNames)
{
    for (std::vector<std::string> words : {std::vector<std::string>{"ln", "/a.txt", "/Ordner/c.txt"},
                                           std::vector<std::string>{"ln", "/orig", "/Ordner"}}) {
        tooltest::CommandResult result = ours(image, words);
        EXPECT_EQ(result.status, 0) << result.err;
    }
    expected.insert({"Ordner/c.txt", "Ordner/orig"});
    expectSound();
    ScopedMount mount(image, "ro");
    CommandResult seen = runCommand("cd " + shellQuoted(mount.path().string())
                                    + " && stat -c '%i %h' a.txt Ordner/c.txt orig Ordner/orig zweiter");
    ASSERT_EQ(seen.exitStatus, 0) << seen.output;
    std::istringstream lines(seen.output);
    std::string a, c, orig, origLink, second;
    std::getline(lines, a), std::getline(lines, c), std::getline(lines, orig), std::getline(lines, origLink),
        std::getline(lines, second);
    EXPECT_EQ(a, c);
    EXPECT_EQ(a.substr(a.find(' ')), " 2");
    EXPECT_EQ(orig, origLink);
    EXPECT_EQ(orig, second);
    EXPECT_EQ(orig.substr(orig.find(' ')), " 3");
}

TEST_F(WriteErrorsTest, ABatchStopsAtTheFirstFailingLine)
{
    struct Case {
        std::string input;
        std::string message;
        std::vector<std::string> created; // by the lines before the failing one
    } cases[] = {
        {"mkdir /eins\n\n# mkdir /nie\ntouch \"/eins/zwei drei\"\nmkdir /EINS\nmkdir /vier\n",
         "Zeile 5: \u201EEINS\u201C existiert bereits", {"eins", "eins/zwei drei"}},
        {"  # eingerückt\nmkdir /fünf\nformat /\nmkdir /sechs\n", "Zeile 3: unbekannter Befehl \u201Eformat\u201C",
         {"fünf"}},
        {"rm /fehlt\nmkdir /sieben\n", "Zeile 1: Nicht gefunden: /fehlt", {}},
        {"export / aus\n", "Zeile 1: \u201Eexport\u201C ist in \u201Ebatch\u201C nicht erlaubt", {}},
        {"batch\n", "Zeile 1: \u201Ebatch\u201C ist in \u201Ebatch\u201C nicht erlaubt", {}},
        {"ls / --partition 1\n", "Zeile 1: Option \u201E--partition\u201C ist in \u201Ebatch\u201C nicht erlaubt", {}},
        {"mkdir\n", "Zeile 1: \u201Emkdir\u201C: zu wenige Argumente", {}},
        {"mkdir /acht /neun\n", "Zeile 1: \u201Emkdir\u201C: zu viele Argumente", {}},
        {"touch \"/offen\n", "Zeile 1: \u201E\"\u201C ohne Gegenstück", {}},
        {"touch /halb\\\n", "Zeile 1: \u201E\\\u201C am Zeilenende", {}},
        {"rm -r /Ordner/Unter\nrm /Ordner/Unter\n", "Zeile 2: Nicht gefunden: /Ordner/Unter", {}},
    };
    expected.erase("Ordner/Unter");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        tooltest::CommandResult result = ours(image, {"batch"}, c.input);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, prefix + c.message + "\n");
        expected.insert(c.created.begin(), c.created.end());
    }
    expectSound();
}

TEST_F(WriteErrorsTest, BatchLinesReadAndWriteExactlyTheNamesGiven)
{
    // Reading commands see what the lines before them wrote; of two names
    // that differ in case alone rm takes the one typed, of two hard links
    // the other stays; a CR before the newline is not part of the name; a
    // directory typed decomposed (A and U+0308) is the composed one.
    tooltest::CommandResult result = ours(image, {"batch"},
                                          "mkdir /lesen\r\ntouch /lesen/a\nls /lesen\ncat /lesen/a\n"
                                          "streams /lesen/a\nrm /FALL\nrm /zweiter\n"
                                          "mkdir /\u00C4rger\ntouch /A\u0308rger/innen\nls /\n");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "a\na.txt\nb.txt\nfall\nlesen\nOrdner\norig\n\u00C4rger\n");
    EXPECT_EQ(result.err, "");
    tooltest::CommandResult links = ours(image, {"stat", "/orig", "--json"});
    EXPECT_NE(links.out.find("\"linkCount\": 1"), std::string::npos) << links.out;
    expected.erase("FALL");
    expected.erase("zweiter");
    expected.insert({"lesen", "lesen/a", "\u00C4rger", "\u00C4rger/innen"});
    expectSound();
}

// Damage that must keep the tool from writing: the journal of a volume that
// Windows did not shut down cleanly, and a hibernated Windows.
void leaveJournalPending(const std::filesystem::path& image)
{
    std::uint64_t position = 0;
    {
        NTFSVolume volume(std::make_shared<FileDevice>(image.string(), false));
        AttrStream journal = volume.dataStream(SystemRecord::logFile);
        position = *journal.runs.front().lcn * std::uint64_t(volume.clusterSize());
    }
    constexpr std::size_t restartArea = 0x30;
    Bytes page(4096, 0);
    page[0] = 'R', page[1] = 'S', page[2] = 'T', page[3] = 'R';
    setU16(page, restartArea, 0x18);
    setU16(page, 0, restartArea + 0x0C); // a client still in use
    setU16(page, 0, restartArea + 0x0E); // not shut down cleanly
    std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(std::streamoff(position));
    file.write(reinterpret_cast<const char*>(page.data()), std::streamsize(page.size()));
    ASSERT_TRUE(file.good());
}

void leaveWindowsHibernated(const std::filesystem::path& image)
{
    ScopedMount mount(image);
    CommandResult made = runCommand("printf 'hibr0000' > " + shellQuoted((mount / "hiberfil.sys").string()));
    ASSERT_EQ(made.exitStatus, 0);
    ASSERT_TRUE(mount.unmount());
}

TEST(WritePreparationRefusalTest, EveryWriteCommandRefusesWithThePreparationsText)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    struct Case {
        const char* name;
        void (*damage)(const std::filesystem::path&);
        std::string message;
    } cases[] = {
        {"journal", leaveJournalPending,
         "Noch nicht unterstützt: Journal enthält unerledigte Vorgänge (unter Windows sauber herunterfahren)"},
        {"hibernation", leaveWindowsHibernated,
         "Noch nicht unterstützt: Windows ist im Ruhezustand oder im Schnellstart (unter Windows vollständig "
         "herunterfahren)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedTempDir dir;
        const std::filesystem::path image = dir / "verweigert.img";
        writetest::makeFreshVolume(image, 4096, imageBytes);
        c.damage(image);
        const std::string before = fileBytes(image);
        for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
                 {"mkdir", "/neu"}, {"touch", "/neu"}, {"rm", "/neu"}, {"mv", "/a", "/b"}, {"batch"}}) {
            tooltest::CommandResult result = ours(image, words, "mkdir /neu\n");
            EXPECT_EQ(result.status, 1) << words.front();
            EXPECT_EQ(result.err, prefix + c.message + "\n") << words.front();
        }
        EXPECT_TRUE(fileBytes(image) == before);
        tooltest::CommandResult listed = ours(image, {"ls"});
        EXPECT_EQ(listed.status, 0) << listed.err;
    }
}
} // namespace
