// fsck.brelvaro and mkfs.brelvaro on image files, on their own and through
// fsck(8) and mkfs(8), with the peers' verdict on what mkfs.brelvaro made.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>

#include "tests/fixtures/NTFSFixture.h"
#include "tests/maintenance/MaintenanceFixture.h"
using namespace brelvaro::framework;

using namespace brelvaro::device;

namespace {
// The size image() gives a file made without contents, and the size of the in-memory volume behind
// damagedImage().
constexpr std::uint64_t imageBytes = 64 * 1024 * 1024;
const std::string fsck = FSCK_BRELVARO;
const std::string mkfs = MKFS_BRELVARO;
// installedCopyIsOurs() looks up both tools here, and the front-end test puts this one directory
// in PATH, so fsck.brelvaro and mkfs.brelvaro must be built side by side.
const std::string toolDirectory = std::filesystem::path(FSCK_BRELVARO).parent_path().string();

// The last line gets its newline too, as the tools print it; an empty vector gives an empty
// string.
std::string lines(const std::vector<std::string>& texts)
{
    std::string text;
    for (const std::string& line : texts)
        text += line + "\n";
    return text;
}

// Tools run with the test's container, so that no request of this machine reaches them.
class MaintenanceTools : public MaintenanceTest {
protected:
    // The variable applies to this one command, and the command may begin with further assignments
    // such as PATH=. The text goes to the shell as it is, so callers quote whatever needs quoting.
    // Error output is merged into the result, which lets tests compare messages whichever stream
    // they went to.
    CommandResult run(const std::string& command) const
    {
        return runCommand("BRELVARO_CONTAINER=" + shellQuoted(container().string()) + " " + command + " 2>&1");
    }
    // An existing file of the same name is overwritten. Without contents the file is empty until
    // it is resized, and then reads as zeros throughout.
    std::filesystem::path image(const std::string& name, const MemoryResource* contents = nullptr) const
    {
        std::filesystem::path path = m_images / name;
        std::ofstream out(path, std::ios::binary);
        if (contents)
            out.write(reinterpret_cast<const char*>(contents->bytes.data()), std::streamsize(contents->bytes.size()));
        // Closing writes out the stream's buffer before the size is set through the path.
        out.close();
        std::filesystem::resize_file(path, contents ? contents->bytes.size() : imageBytes);
        return path;
    }
    // Formats a volume in memory, frees 120 clusters that are still in use and saves the result as
    // a file. What was in problems is replaced by the messages a checker should print for those
    // clusters.
    std::filesystem::path damagedImage(std::vector<std::string>& problems) const
    {
        MemoryResource resource("damaged.img", imageBytes);
        formatNTFS(resource);
        problems = freedClusterProblems(freeUsedClusters(resource, 120));
        return image("damaged.img", &resource);
    }

    ScopedTempDir m_images{"brelvaro-maintenance-tools"};
};

// The counts belong to a volume fresh from formatting. One file added by a test raises the second
// number to 11.
const std::string cleanReport = "Ordner: 2, Dateien: 10\nKeine Fehler gefunden.\n";

// The statuses are those fsck(8) defines: 0 for no errors, 4 for errors left uncorrected, 8 for an
// operational error.
TEST_F(MaintenanceTools, FsckCleanDamagedAndUnreadable)
{
    std::filesystem::path clean = image("clean.img");
    ASSERT_EQ(run(mkfs + " " + clean.string()).exitStatus, 0);
    CommandResult result = run(fsck + " " + clean.string());
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output, cleanReport);

    std::vector<std::string> problems;
    std::filesystem::path damaged = damagedImage(problems);
    result = run(fsck + " " + damaged.string());
    EXPECT_EQ(result.exitStatus, 4);
    std::vector<std::string> expected{"Ordner: 2, Dateien: 10"};
    // The tool lists only the first 50 problems but counts them all, so 120 freed clusters give 50
    // lines and a total of 120. The iterator arithmetic needs at least 50 entries in problems.
    expected.insert(expected.end(), problems.begin(), problems.begin() + 50);
    expected.push_back("120 Fehler gefunden (nichts verändert).");
    EXPECT_EQ(result.output, lines(expected));

    // A file of zeros has no NTFS to check, which ends with the same status as a file that does
    // not exist.
    result = run(fsck + " " + image("empty.img").string());
    EXPECT_EQ(result.exitStatus, 8);
    EXPECT_EQ(result.output, "Prüfung fehlgeschlagen: Kein NTFS-Dateisystem\n");
    EXPECT_EQ(run(fsck + " " + (m_images / "missing.img").string()).exitStatus, 8);
}

std::string sha256Of(const std::filesystem::path& file)
{
    // sha256sum prints 64 hexadecimal digits, then the file name, which is cut off here.
    return runCommand("sha256sum " + shellQuoted(file.string())).output.substr(0, 64);
}

// A checker never formats, whatever waits in the container for the device.
TEST_F(MaintenanceTools, FsckLeavesAWaitingFormatRequestAlone)
{
    std::filesystem::path clean = image("clean.img");
    ASSERT_EQ(run(mkfs + " " + clean.string()).exitStatus, 0);
    const std::string before = sha256Of(clean);
    std::ofstream(file("treiber-aktiv")).close();
    // The request fits the image in name, size and time, and asks for another file system, so
    // carrying it out would change the hash.
    writeRequest("format-auftrag.plist", {{"bsd", std::string("clean.img")},
                                          {"zeit", double(::time(nullptr))},
                                          {"bytes", imageBytes},
                                          {"name", std::string("Daten")},
                                          {"format", std::string("fat32")}});
    CommandResult result = run(fsck + " " + clean.string());
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output, cleanReport);
    EXPECT_EQ(sha256Of(clean), before);
    // The request is still there and no result was written, so it was neither consumed nor
    // answered.
    EXPECT_TRUE(std::filesystem::exists(file("format-auftrag.plist")));
    EXPECT_FALSE(std::filesystem::exists(file("format-ergebnis.txt")));
}

struct FlagCase {
    const char* flags;
    int exitStatus;
};

TEST_F(MaintenanceTools, FsckTakesTheUsualFlagsAndChangesNothing)
{
    std::filesystem::path clean = image("clean.img");
    ASSERT_EQ(run(mkfs + " " + clean.string()).exitStatus, 0);
    // The whole image is kept for the comparison at the end, which uses EXPECT_TRUE so that a
    // failure does not print 64 MiB.
    const std::string before = readText(clean);
    const FlagCase cases[] = {{"-a", 0},  {"-p", 0},        {"-n", 0},         {"-y", 0}, {"-f", 0},
                              {"-fy", 0}, {"-v -V", 0},     {"-t brelvaro", 0}, {"-C 0", 0}, {"-C0", 0},
                              {"-Q", 16}, {"", 16},         {"-t", 16}};
    for (const FlagCase& row : cases) {
        // The last two rows run without a device: one has no arguments at all, the other a -t
        // without its value. Both expect 16, the status fsck(8) uses for usage errors. The flags
        // become strings because comparing the pointers would not compare the text.
        const bool withDevice = std::string(row.flags) != "" && std::string(row.flags) != "-t";
        CommandResult result = run(fsck + " " + row.flags + (withDevice ? " " + clean.string() : ""));
        EXPECT_EQ(result.exitStatus, row.exitStatus) << row.flags << "\n" << result.output;
    }
    // A repair of a clean volume finds nothing to do.
    EXPECT_NE(run(fsck + " -y " + clean.string()).output.find("Keine Fehler gefunden; nichts wurde verändert.\n"),
              std::string::npos);
    // Two devices in one call are a usage error as well.
    EXPECT_EQ(run(fsck + " " + clean.string() + " " + clean.string()).exitStatus, 16);
    EXPECT_TRUE(readText(clean) == before);
}

TEST_F(MaintenanceTools, MkfsMakesAVolumeThePeersAccept)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    std::filesystem::path volume = image("daten.img");
    CommandResult made = run(mkfs + " -v Daten " + volume.string());
    EXPECT_EQ(made.exitStatus, 0);
    EXPECT_EQ(made.output, "Formatiert als NTFS: Daten\n");
    EXPECT_EQ(run("ntfsfix -n " + volume.string()).exitStatus, 0);
    EXPECT_NE(run("ntfsinfo -m " + volume.string()).output.find("Volume Name: Daten\n"), std::string::npos);
    {
        ScopedMount mount(volume);
        // The temporary stream closes the file at the end of this statement; an open file would
        // keep the volume busy for unmount().
        std::ofstream(mount / "probe.txt") << "Inhalt";
        EXPECT_TRUE(mount.unmount());
    }
    EXPECT_EQ(run("ntfsfix -n " + volume.string()).exitStatus, 0);
    CommandResult checked = run(fsck + " " + volume.string());
    EXPECT_EQ(checked.exitStatus, 0) << checked.output;
    // The ten files of a fresh volume and probe.txt.
    EXPECT_EQ(checked.output, "Ordner: 2, Dateien: 11\nKeine Fehler gefunden.\n");
}

TEST_F(MaintenanceTools, MkfsTakesTheLabelAsOtherMkfsProgramsDo)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    std::filesystem::path volume = image("etikett.img");
    CommandResult made = run(mkfs + " -L Sicherung " + volume.string());
    EXPECT_EQ(made.exitStatus, 0) << made.output;
    EXPECT_EQ(made.output, "Formatiert als NTFS: Sicherung\n");
    EXPECT_NE(run("ntfsinfo -m " + volume.string()).output.find("Volume Name: Sicherung\n"), std::string::npos);
    EXPECT_EQ(run("ntfsfix -n " + volume.string()).exitStatus, 0);
}

TEST_F(MaintenanceTools, MkfsFailuresAndUsage)
{
    // At 8 MiB this image is too small to format. Only the start of the message is compared, since
    // rfind from position 0 matches nowhere else.
    std::filesystem::path small = m_images / "small.img";
    std::ofstream(small).close();
    std::filesystem::resize_file(small, 8 * 1024 * 1024);
    CommandResult result = run(mkfs + " -v Daten " + small.string());
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.output.rfind("Formatieren fehlgeschlagen: ", 0), 0u) << result.output;
    // No device, two options without their value, an unknown option and two operands.
    for (const char* arguments : {"", "-v", "-L", "-x " , "a b"})
        EXPECT_EQ(run(mkfs + " " + arguments).exitStatus, 1) << arguments;
    EXPECT_EQ(run(mkfs + " " + (m_images / "missing" / "x.img").string()).exitStatus, 1);
}

// fsck(8) and mkfs(8) look in /sbin before PATH: an installed copy must be this build's.
bool installedCopyIsOurs(const std::string& name)
{
    const std::filesystem::path installed = "/sbin/" + name;
    // A tool that is not installed counts as ours, because the front end then finds the build
    // through PATH.
    return !std::filesystem::exists(installed) || readText(installed) == readText(toolDirectory + "/" + name);
}

TEST_F(MaintenanceTools, ThroughTheSystemFrontEnds)
{
    if (!installedCopyIsOurs("fsck.brelvaro") || !installedCopyIsOurs("mkfs.brelvaro"))
        GTEST_SKIP() << "/sbin holds another build of the tools; scripts/setup installs this one";
    // The build's directory is quoted for the shell, while "$PATH" is left for the shell to
    // expand, so the usual programs are still found.
    const std::string path = "PATH=" + shellQuoted(toolDirectory) + ":\"$PATH\" ";
    std::filesystem::path volume = image("front.img");
    CommandResult made = run(path + "mkfs -t brelvaro -v Daten " + volume.string());
    EXPECT_EQ(made.exitStatus, 0);
    EXPECT_EQ(made.output, "Formatiert als NTFS: Daten\n");

    // fsck(8) takes the type of a device it recognises from fstab, so list the images there.
    std::vector<std::string> problems;
    std::filesystem::path damaged = damagedImage(problems);
    std::ofstream(m_images / "fstab") << volume.string() << " /mnt/daten brelvaro defaults 0 2\n"
                                      << damaged.string() << " /mnt/kaputt brelvaro defaults 0 2\n";
    // libmount reads the file named here in place of /etc/fstab, so the system's own table stays
    // untouched.
    const std::string fstab = "LIBMOUNT_FSTAB=" + shellQuoted((m_images / "fstab").string()) + " ";
    CommandResult checked = run(fstab + path + "fsck -t brelvaro " + volume.string());
    EXPECT_EQ(checked.exitStatus, 0);
    // fsck(8) prints lines of its own, so the tool's report is searched for instead of compared
    // whole.
    EXPECT_NE(checked.output.find(cleanReport), std::string::npos) << checked.output;
    checked = run(fstab + path + "fsck -t brelvaro " + damaged.string());
    EXPECT_EQ(checked.exitStatus, 4);
    EXPECT_NE(checked.output.find("120 Fehler gefunden (nichts verändert).\n"), std::string::npos) << checked.output;

    // A device nobody recognises goes by -t alone.
    checked = run(path + "fsck -t brelvaro " + image("empty.img").string());
    EXPECT_EQ(checked.exitStatus, 8);
    EXPECT_NE(checked.output.find("Prüfung fehlgeschlagen: Kein NTFS-Dateisystem\n"), std::string::npos);
}
} // namespace
