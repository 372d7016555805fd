// brelvaro-mkfs run as a program, as a user would.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "extension/device/ByteView.h"
#include "extension/device/FileDevice.h"
#include "tests/format/Command.h"
#include "tests/format/ImageFile.h"

using namespace brelvaro::device;

namespace fs = std::filesystem;

namespace {
constexpr std::uint64_t mib = 1048576;

// Only the program path is quoted here. The arguments reach the shell as written, so callers quote
// paths and labels themselves.
std::string mkfs(const std::string& arguments)
{
    return shellQuoted(BRELVARO_MKFS_PATH) + " " + arguments;
}

// The command runs on a pseudo-terminal (util-linux script), answer on its input.
CommandResult onTerminal(const std::string& commandLine, const std::string& answer)
{
    // printf adds the newline, so an empty answer is a bare Enter. With -e script ends with the
    // status of the command it ran, which as the last part of the pipeline is the status the tests
    // see; -q drops its own messages, and /dev/null takes the recording.
    return runCommand("printf '%s\\n' " + shellQuoted(answer) + " | script -qec " + shellQuoted(commandLine) + " /dev/null");
}

// command -v fails when the shell finds no such program, and the tests then skip instead of
// failing.
bool haveScript()
{
    return runCommand("command -v script").status == 0;
}

// FAT32, exFAT and NTFS all begin with their boot sector, so comparing these 512 bytes before and
// after a run shows whether a format took place.
Bytes firstSector(const ImageFile& image)
{
    FileDevice device(image.string(), false);
    return device.read(0, 512);
}

// The non-zero filling makes zeros written over the start visible, which a blank image would hide.
void fillFirstMebibyte(const ImageFile& image)
{
    FileDevice device(image.string(), true);
    device.write(Bytes(mib, 0xC3), 0);
}

TEST(MkfsTool, CreatesAndFormatsAnImageWithoutAsking)
{
    // Only the directory of this object is used. neu.img is a new name in it, which the tool has
    // to create itself because --size is given.
    ImageFile scratch(0);
    const std::string path = (scratch.directory / "neu.img").string();
    CommandResult fat = runCommand(mkfs("-t fat32 -F -L 'mein stick!' --size 100M --hidden-sectors 63 " + shellQuoted(path)));
    EXPECT_EQ(fat.status, 0) << fat.output;
    // The FAT label is stored in capitals and without the exclamation mark: mein stick! becomes
    // MEIN STICK.
    EXPECT_EQ(fat.output, "„" + path + "“ ist jetzt FAT32 mit der Bezeichnung „MEIN STICK“.\n");
    EXPECT_EQ(fs::file_size(path), 100 * mib);
    EXPECT_EQ(runCommand("fsck.fat -n " + shellQuoted(path)).status, 0);
    {
        // The block ends this device object before the tool formats the same path again.
        FileDevice device(path, false);
        Bytes boot = device.read(0, 512);
        // FAT32 keeps the hidden sector count as 32 bits at offset 28.
        EXPECT_EQ(ByteView(boot).u32(28), 63u);
    }

    // The image exists by now, so --size can be left out, and exFAT goes over the FAT32 volume
    // made above. The colon is dropped from the label.
    CommandResult exfat = runCommand(mkfs("-t exfat -F --sector-size 4096 --hidden-sectors 2048 -L Fotos:2024 " + shellQuoted(path)));
    EXPECT_EQ(exfat.status, 0) << exfat.output;
    EXPECT_EQ(exfat.output, "„" + path + "“ ist jetzt exFAT mit der Bezeichnung „Fotos2024“.\n");
    FileDevice device(path, false);
    Bytes boot = device.read(0, 512);
    // exFAT stores the partition offset as 64 bits at 64 and the sector size as an exponent at
    // 108: 2^12 = 4096.
    EXPECT_EQ(ByteView(boot).u64(64), 2048u);
    EXPECT_EQ(ByteView(boot).u8(108), 12);
}

// -n names what a format would make and writes nothing; the cluster size it
// names is the one the format then takes.
TEST(MkfsTool, DryRunShowsThePlanAndWritesNothing)
{
    ImageFile image(64 * mib);
    fillFirstMebibyte(image);
    const Bytes before = firstSector(image);
    // The label has 40 characters, 8 more than NTFS takes. That is a warning and not an error, so
    // the status stays 0.
    CommandResult plan = runCommand(mkfs("-t ntfs -n -L " + std::string(40, 'z') + " " + shellQuoted(image.string())) + " 2>&1");
    EXPECT_EQ(plan.status, 0) << plan.output;
    EXPECT_NE(plan.output.find("Warnung: Die Bezeichnung ist länger als die 32 Zeichen, die das Dateisystem erlaubt; "
                               "gespeichert wird „" + std::string(32, 'z') + "“\n"), std::string::npos) << plan.output;
    for (const char* line : {"Dateisystem:  NTFS\n", "Sektorgröße:  512 Bytes\n", "Clustergröße: 4.096 Bytes (4,0 KiB)\n",
                             "Größe:        67.108.864 Bytes (64,0 MiB)\n", "Nichts geschrieben (-n).\n"})
        EXPECT_NE(plan.output.find(line), std::string::npos) << line << plan.output;
    EXPECT_TRUE(firstSector(image) == before);
    // A real format without -c follows, so that ntfsresize can confirm the 4096 byte clusters the
    // plan announced.
    EXPECT_EQ(runCommand(mkfs("-t ntfs -F " + shellQuoted(image.string()))).status, 0);
    if (runCommand("command -v ntfsresize").status == 0) {
        CommandResult peer = runCommand("ntfsresize --info --force " + shellQuoted(image.string()) + " 2>&1");
        EXPECT_NE(peer.output.find("Cluster size       : 4096 bytes"), std::string::npos) << peer.output;
    }

    const std::string missing = (image.directory / "neu.img").string();
    // With no file to measure, the plan rests on --size alone, and the file must still be absent
    // afterwards.
    CommandResult large = runCommand(mkfs("-t exfat -n --size 100M " + shellQuoted(missing)));
    EXPECT_EQ(large.status, 0) << large.output;
    EXPECT_NE(large.output.find("Dateisystem:  exFAT\n"), std::string::npos) << large.output;
    // 10 MiB are only 20,480 sectors of 512 bytes, too few for the 65,525 clusters FAT32 needs at
    // least. A plan that cannot be carried out ends with status 1, even though -n would write
    // nothing.
    CommandResult refused = runCommand(mkfs("-t fat32 -n --size 10M " + shellQuoted(missing)) + " 2>&1");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.output, "brelvaro-mkfs: Noch nicht unterstützt: Größe passt nicht zu FAT32\n");
    EXPECT_FALSE(fs::exists(missing));
}

// -c: the NTFS cluster size as chosen, as the peer reads it; sizes the
// layout cannot take are refused before anything is written.
TEST(MkfsTool, TakesAChosenNTFSClusterSize)
{
    if (runCommand("command -v ntfsresize").status != 0)
        GTEST_SKIP() << "ntfsresize is not installed";
    ImageFile image(128 * mib);
    // The sizes are given both with a suffix and as plain bytes. 2M is the upper limit and comes
    // to 4096 sectors of 512 bytes, more than the one-byte field in the boot sector can hold as a
    // plain count.
    const struct {
        const char* size;
        std::uint64_t bytes;
    } chosen[] = {{"512", 512}, {"1K", 1024}, {"2K", 2048}, {"8K", 8192}, {"65536", 65536}, {"2M", 2097152}};
    for (const auto& [size, bytes] : chosen) {
        SCOPED_TRACE(size);
        CommandResult made = runCommand(mkfs("-t ntfs -F -c " + std::string(size) + " " + shellQuoted(image.string())));
        EXPECT_EQ(made.status, 0) << made.output;
        CommandResult peer = runCommand("ntfsresize --info --force " + shellQuoted(image.string()) + " 2>&1");
        EXPECT_NE(peer.output.find("Cluster size       : " + std::to_string(bytes) + " bytes"), std::string::npos)
            << peer.output;
        // With -n ntfsfix only reports and leaves the image as it is for the next round.
        EXPECT_EQ(runCommand("ntfsfix -n " + shellQuoted(image.string())).status, 0);
    }
    // Covers the boot sector left by the last format, so that a refused run which wrote a similar
    // one would still show.
    fillFirstMebibyte(image);
    const Bytes before = firstSector(image);
    // A cluster must be a power of two, no smaller than a sector and no larger than 2 MiB; 1K
    // fails only because the sectors are 4096 bytes. Asking for -c with exFAT is a usage error,
    // hence 16 instead of 1.
    const struct {
        const char* arguments;
        int status;
        const char* message;
    } refused[] = {
        {"-t ntfs -F -c 256", 1, "Nicht möglich: Clustergröße 256 Bytes ist kleiner als 512"},
        {"-t ntfs -F -c 3000", 1, "Nicht möglich: Clustergröße 3000 Bytes ist keine Zweierpotenz"},
        {"-t ntfs -F -c 4M", 1, "Nicht möglich: Clustergröße 4194304 Bytes ist größer als 2097152"},
        {"-t ntfs -n -c 1K --sector-size 4096", 1, "Nicht möglich: Clustergröße 1024 Bytes ist kleiner als 4096"},
        {"-t exfat -F -c 4096", 16, "-c gilt nur für NTFS"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.arguments);
        CommandResult run = runCommand(mkfs(std::string(c.arguments) + " " + shellQuoted(image.string())) + " 2>&1");
        EXPECT_EQ(run.status, c.status);
        // rfind from position 0 tests how the output begins. More may follow, as a usage error
        // also prints the usage text.
        EXPECT_EQ(run.output.rfind("brelvaro-mkfs: " + std::string(c.message) + "\n", 0), 0u) << run.output;
    }
    EXPECT_TRUE(firstSector(image) == before);
}

TEST(MkfsTool, UsageErrorsExitWith16)
{
    // Status 16 sets a wrong command line apart from a format that was refused, which ends with 1.
    for (const char* arguments : {"", "image.img", "-t fat32", "-t btrfs image.img", "-t fat32 --bogus image.img",
                                  "-t exfat --size lots image.img", "-t fat32 a.img b.img"}) {
        CommandResult run = runCommand(mkfs(arguments));
        EXPECT_EQ(run.status, 16) << arguments << "\n" << run.output;
        EXPECT_NE(run.output.find("Aufruf: brelvaro-mkfs"), std::string::npos) << arguments;
    }
    CommandResult help = runCommand(mkfs("--help"));
    EXPECT_EQ(help.status, 0);
}

TEST(MkfsTool, RefusalsLeaveTheDeviceAlone)
{
    ImageFile image(64 * mib);
    fillFirstMebibyte(image);
    const Bytes before = firstSector(image);
    struct Case {
        std::string arguments;
        std::string message;
    };
    // The second case leaves out -F, which makes the tool want to ask. A sector size of 4096 is
    // refused here for FAT32 only; exFAT takes it in the first test.
    const Case cases[] = {
        {"-t ntfs -F --sector-size 520", "brelvaro-mkfs: Noch nicht unterstützt: Sektorgröße 520\n"},
        {"-t fat32", "brelvaro-mkfs: Keine Rückfrage möglich, die Eingabe ist kein Terminal; mit -F ohne Rückfrage formatieren\n"},
        {"-t fat32 -F --size 1M", "brelvaro-mkfs: „" + image.string() + "“ ist schon 67.108.864 Bytes (64,0 MiB) groß; --size verkleinert keine Datei\n"},
        {"-t fat32 -F --sector-size 4096", "brelvaro-mkfs: Noch nicht unterstützt: FAT32 mit Sektorgröße 4096\n"},
    };
    for (const Case& c : cases) {
        // Input from /dev/null makes sure there is no terminal, even if the tests were started
        // from one.
        CommandResult run = runCommand(mkfs(c.arguments + " " + shellQuoted(image.string())) + " < /dev/null");
        EXPECT_EQ(run.status, 1) << c.arguments;
        // The whole output is compared, so a refusal prints its one message and nothing else.
        EXPECT_EQ(run.output, c.message) << c.arguments;
        EXPECT_EQ(firstSector(image), before) << c.arguments;
    }
    CommandResult missing = runCommand(mkfs("-t exfat -F " + shellQuoted(image.string() + ".fehlt")));
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.output, "brelvaro-mkfs: „" + image.string() + ".fehlt“ gibt es nicht (mit --size wird eine Abbilddatei angelegt)\n");
    // The size is checked before the file is created, so a refused format leaves no new image
    // behind.
    CommandResult small = runCommand(mkfs("-t exfat -F --size 8M " + shellQuoted(image.string() + ".klein")));
    EXPECT_EQ(small.status, 1);
    EXPECT_EQ(small.output, "brelvaro-mkfs: Nicht möglich: exFAT auf Laufwerken unter 16 MB\n");
    EXPECT_FALSE(fs::exists(image.string() + ".klein"));
}

TEST(MkfsTool, AsksOnATerminalNamingWhatIsThere)
{
    if (!haveScript())
        GTEST_SKIP() << "script (util-linux) is not installed";
    ImageFile image(64 * mib);
    // Puts a known file system on the image for the question to name.
    ASSERT_EQ(runCommand(mkfs("-t exfat -F " + shellQuoted(image.string()))).status, 0);
    const Bytes exfat = firstSector(image);

    // Declining ends with status 1, like a refusal, and the first sector must still be the exFAT
    // one.
    CommandResult declined = onTerminal(mkfs("-t fat32 " + shellQuoted(image.string())), "n");
    EXPECT_EQ(declined.status, 1) << declined.output;
    EXPECT_NE(declined.output.find("Gerät:   " + image.string()), std::string::npos) << declined.output;
    EXPECT_NE(declined.output.find("Größe:   67.108.864 Bytes (64,0 MiB)"), std::string::npos) << declined.output;
    EXPECT_NE(declined.output.find("Enthält: exFAT"), std::string::npos) << declined.output;
    EXPECT_NE(declined.output.find("als FAT32 neu angelegt"), std::string::npos) << declined.output;
    EXPECT_NE(declined.output.find("Abgebrochen, nichts verändert"), std::string::npos) << declined.output;
    EXPECT_EQ(firstSector(image), exfat);

    CommandResult accepted = onTerminal(mkfs("-t fat32 " + shellQuoted(image.string())), "j");
    EXPECT_EQ(accepted.status, 0) << accepted.output;
    EXPECT_NE(accepted.output.find("Formatiere als FAT32 … 100 %"), std::string::npos) << accepted.output;
    EXPECT_EQ(runCommand("fsck.fat -n " + shellQuoted(image.string())).status, 0);

    // A bare Enter counts as no. The question now names FAT32, which shows that the accepted
    // format is recognized in turn.
    CommandResult again = onTerminal(mkfs("-t exfat " + shellQuoted(image.string())), "");
    EXPECT_NE(again.output.find("Enthält: FAT32"), std::string::npos) << again.output;
    EXPECT_EQ(again.status, 1);
}

// A mounted image must be refused, also when named through a link.
TEST(MkfsTool, RefusesAMountedImage)
{
    if (runCommand("command -v mkntfs && command -v ntfs-3g").status != 0)
        GTEST_SKIP() << "mkntfs or ntfs-3g is not installed";
    ImageFile image(32 * mib);
    ASSERT_EQ(runCommand("mkntfs -F -Q -q -L Daten " + shellQuoted(image.string())).status, 0);
    const fs::path mountPoint = image.directory / "mnt";
    fs::create_directories(mountPoint);
    if (!fs::exists("/dev/fuse"))
        GTEST_SKIP() << "no /dev/fuse";
    CommandResult mount = runCommand("ntfs-3g " + shellQuoted(image.string()) + " " + shellQuoted(mountPoint.string()));
    ASSERT_EQ(mount.status, 0) << mount.output;
    // The destructor unmounts also when a failed assertion leaves the test early. Being declared
    // after image, this object is destroyed before it.
    struct Unmount {
        std::string point;
        ~Unmount() { runCommand("umount " + shellQuoted(point)); }
    } unmount {mountPoint.string()};

    const fs::path link = image.directory / "verweis.img";
    fs::create_symlink(image.path, link);
    const Bytes before = firstSector(image);
    const std::string real = fs::canonical(image.path).string();
    // Both names must give the same message with the resolved path, so the mount check has to
    // follow the link. -F skips the question but not this check.
    for (const std::string& name : {image.string(), link.string()}) {
        CommandResult run = runCommand(mkfs("-t exfat -F " + shellQuoted(name)));
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_EQ(run.output, "brelvaro-mkfs: „" + real + "“ ist unter „" + fs::canonical(mountPoint).string()
                                  + "“ eingehängt; nicht formatiert\n");
    }
    EXPECT_EQ(firstSector(image), before);
}

TEST(MkfsTool, NamesNTFSWithItsLabelBeforeOverwriting)
{
    if (!haveScript() || runCommand("command -v mkntfs").status != 0)
        GTEST_SKIP() << "script or mkntfs is not installed";
    ImageFile image(32 * mib);
    ASSERT_EQ(runCommand("mkntfs -F -Q -q -L Daten " + shellQuoted(image.string())).status, 0);
    // The label set by mkntfs has to follow the file system name, so that the user can tell which
    // volume is at stake. The word nein declines just as n does.
    CommandResult declined = onTerminal(mkfs("-t exfat " + shellQuoted(image.string())), "nein");
    EXPECT_NE(declined.output.find("Enthält: NTFS „Daten“"), std::string::npos) << declined.output;
    EXPECT_EQ(declined.status, 1);
}
} // namespace
