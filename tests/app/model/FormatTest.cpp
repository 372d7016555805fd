/*
 * Tests the way from a typed name to a formatted and mounted partition, with scripted commands in
 * place of real ones. Names are cleaned per file system first. The workflow then refuses
 * unsuitable requests before running a command, or it unmounts, erases, finds the new partition,
 * hands it to the driver and mounts it if needed. The fixture creates a store that knows one USB
 * stick, and each test compares the complete list of commands, so an extra or missing step fails
 * as well.
 */
#include "tests/app/model/StoreFixture.h"

#include "app/model/FormatWorkflow.h"
#include "app/model/NameCleaning.h"

using namespace brelvaro::model;
using brelvaro::platform::AdminResult;
using brelvaro::platform::ShellResult;

TEST(NameCleaning, keepsWhatEachFormatWrites)
{
    // Forbidden characters are dropped, and a name with nothing left gets a fallback. FAT32 also
    // turns to capitals, writes ß as SS and loses the Ü. "Urlaub 2024" is exactly 11 characters,
    // the cut for exFAT. The 31 x followed by two spaces show that the end is trimmed after
    // cutting, and the accented row that a letter and its combining accent count as one character
    // and are not torn apart.
    struct Case {
        QString name;
        FSChoice choice;
        QString cleaned;
    } cases[] = {
        {"  Daten/2024 ", FSChoice::ntfs, "Daten2024"},
        {"\"*/:<>?\\|+,;=[]", FSChoice::ntfs, "Ohne Namen"},
        {"\"*/:<>?\\|+,;=[]", FSChoice::fat32, "OHNE NAME"},
        {"Übung", FSChoice::fat32, "BUNG"},
        {"straße.neu", FSChoice::fat32, "STRASSENEU"},
        {"a~b!c_d-e f", FSChoice::fat32, "ABC_D-E F"},
        {"Urlaub 2024 Fotos", FSChoice::exfat, "Urlaub 2024"},
        {QString(31, u'x') + "  yyyyyyyy", FSChoice::ntfs, QString(31, u'x')},
        {"Tab\tund\u200bweg\u0007", FSChoice::exfat, "Tabundweg"},
        {"e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301", FSChoice::exfat,
         "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"},
        {QString(70, u'm'), FSChoice::apfs, QString(64, u'm')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NameCleaning::cleanedName(c.name, c.choice), c.cleaned) << c.name.toStdString();
}

namespace {

const QString sh = QStringLiteral("/bin/sh -c ");
const QString Dq = QStringLiteral("'/usr/bin/brelvaro-diskutil'");
// Identifies the stick from the listing by more than its device name. The erase commands pass it
// along with --expect-key, quoted because of the space and the bars.
const QString key = QStringLiteral("SanDisk Cruzer|16000000000|0a0b");
// Comes before the erase in each command line, joined with &&, so nothing is erased while the
// volume cannot be taken off its mount point.
const QString ownUnmount = "(" + Dq + " unmount force '/media/user/Daten' || /usr/bin/umount -f '/media/user/Daten')";

// The answer to the listing made after an erase: a single disk sdb with the given partitions, from
// which the workflow has to pick the new one.
QVariantMap freshListing(QVariantList partitions)
{
    QVariantMap disk{{"DeviceIdentifier", "sdb"}, {"Content", "GUID_partition_scheme"}, {"Partitions", partitions}};
    return QVariantMap{{"AllDisksAndPartitions", QVariantList{disk}}};
}

} // namespace

class Format : public StoreFixture {
protected:
    void SetUp() override
    {
        // The listing, the descriptions and the mount table have to be ready before makeStore(),
        // since the disk is expected in the store right after it.
        replyListing(usbStickListing());
        descriptions.snapshot = usbStickDescriptions();
        mountTable.entries = {{"/dev/sdb1", "/media/user/Daten", "brelvaro", false}};
        makeStore();
        // An ASSERT, because front() on an empty list is undefined.
        ASSERT_EQ(store->disks().size(), 1);
        disk = store->disks().front();
        // Forgets the commands of the first refresh, so the tests see only those of the format. It
        // clears the scripted listing as well, which is why that is set again.
        runner.reset();
        replyListing(usbStickListing());
    }

    std::optional<QString> start(const FormatRequest& request, FSChoice choice, const QString& name,
                                 PartitionScheme scheme = PartitionScheme::gpt)
    {
        // The message of the previous case would otherwise remain and be taken for the result of
        // this one.
        store->setErrorText(std::nullopt);
        store->startFormat(request, choice, name, scheme);
        settle();
        return store->errorText();
    }

    Disk disk;
};

TEST_F(Format, refusesBeforeAnythingRuns)
{
    FormatRequest whole = FormatRequest::forDisk(disk, "Daten");
    FormatRequest swapped = whole;
    // Same device name but another key, as after swapping sticks while the dialog was open. The
    // next request names a device that is no longer listed; both lead to the same message.
    swapped.lockKey = "Other|16000000000|";
    FormatRequest dropped = whole;
    dropped.targetID = dropped.diskID = "sdc";
    FormatRequest tiny = FormatRequest::forPartition(disk, disk.partitions[0]);
    // One byte short of 16 MiB. The message rounds down, so it says 15 MiB.
    tiny.size = 16 * FormatWorkflow::mebibyte - 1;
    FormatRequest huge = whole;
    // 2199023255552 bytes are 2097152 MiB. With the 2 MiB on top the message still says 2097152,
    // two less than the size of the whole disk.
    huge.size = 2199023255552 + 2 * FormatWorkflow::mebibyte;
    const QString notSame = "„SanDisk Cruzer“ ist nicht mehr dasselbe Laufwerk wie beim Öffnen des Dialogs. Es wurde nichts verändert.";
    struct Case {
        FormatRequest request;
        FSChoice choice;
        QString message;
    } cases[] = {
        {whole, FSChoice::apfs, "„APFS“ kann unter Linux nicht angelegt werden. Es wurde nichts verändert."},
        {whole, FSChoice::hfs, "„Mac OS Extended“ kann unter Linux nicht angelegt werden. Es wurde nichts verändert."},
        {swapped, FSChoice::ntfs, notSame},
        {dropped, FSChoice::ntfs, notSame},
        {tiny, FSChoice::exfat, "Für exFAT ist die Partition mit 15 MiB zu klein (mindestens 16 MiB). Es wurde nichts verändert."},
        {huge, FSChoice::fat32, "Für FAT32 ist die Partition mit 2097152 MiB zu groß (höchstens 2 TiB). Es wurde nichts verändert."},
    };
    for (const Case& c : cases) {
        runner.reset();
        replyListing(usbStickListing());
        EXPECT_EQ(start(c.request, c.choice, "Neu"), c.message);
        EXPECT_TRUE(shellLines().isEmpty()) << shellLines().join('\n').toStdString();
    }
    // A locked disk: refused by the confirmation itself, and noted.
    store->lock(disk);
    EXPECT_EQ(start(whole, FSChoice::ntfs, "Neu"), "„SanDisk Cruzer“ ist gegen Formatieren gesperrt. Hebe zuerst die Sperre auf.");
    EXPECT_TRUE(store->log().contains("Formatieren abgelehnt: sdb ist gesperrt\n\n"));
    EXPECT_TRUE(shellLines().isEmpty());
    EXPECT_TRUE(admin.calls().isEmpty());
}

TEST_F(Format, erasesAWholeDiskAndHandsTheNewPartitionToTheDriver)
{
    struct Case {
        FSChoice choice;
        PartitionScheme scheme;
        QString erase;
        QString handOff;
        QByteArray answer;
        int answerStatus;
        DriverBackend backend;
        QStringList after;
        std::optional<QString> message;
    };
    // The two remounts differ only in what happens to the mount's output: it is kept when the own
    // driver's result is to be looked at, and discarded with the system backend.
    const QString remount = Dq + " unmount force '/dev/sdb2' >/dev/null 2>&1; " + Dq + " mount '/dev/sdb2' 2>&1";
    const QString silentRemount = Dq + " unmount force '/dev/sdb2' >/dev/null 2>&1; " + Dq + " mount '/dev/sdb2' >/dev/null 2>&1";
    // NTFS is first erased as exFAT with a provisional label, and the hand-off brings the real
    // format and name. For the other two the erase already writes the wanted format with the
    // cleaned name, so the volume is usable even if the hand-off fails.
    const QString ntfsErase = ownUnmount + " && " + Dq + " eraseDisk 'ExFAT' 'BRELVARO' GPT sdb --expect-key '" + key + "'";
    const QString fatErase = ownUnmount + " && " + Dq + " eraseDisk 'FAT32' 'NEU' MBR sdb --expect-key '" + key + "'";
    const QString exfatErase = ownUnmount + " && " + Dq + " eraseDisk 'ExFAT' 'Neu' GPT sdb --expect-key '" + key + "'";
    // After a successful NTFS hand-off the own backend needs no further command, while the system
    // backend remounts. A failed NTFS hand-off ends with an error, whereas FAT32 and exFAT go on
    // to a remount. The "Rückmeldung: " in front of the tool's answer is cut off in the messages.
    Case cases[] = {
        {FSChoice::ntfs, PartitionScheme::gpt, ntfsErase, Dq + " handoff 'ntfs' 'Neu' 'sdb2'", "Rückmeldung: ok\n", 0,
         DriverBackend::own, {}, std::nullopt},
        {FSChoice::ntfs, PartitionScheme::gpt, ntfsErase, Dq + " handoff 'ntfs' 'Neu' 'sdb2'", "Rückmeldung: ok\n", 0,
         DriverBackend::system, {silentRemount}, std::nullopt},
        {FSChoice::ntfs, PartitionScheme::gpt, ntfsErase, Dq + " handoff 'ntfs' 'Neu' 'sdb2'",
         "Rückmeldung: Laufwerk zu klein\n", 1, DriverBackend::own, {}, "Das Formatieren ist fehlgeschlagen: Laufwerk zu klein"},
        {FSChoice::fat32, PartitionScheme::mbr, fatErase, Dq + " handoff 'fat32' 'NEU' 'sdb2'", "Rückmeldung: ok\n", 0,
         DriverBackend::own, {remount}, std::nullopt},
        // Our formatter failed after writing: the system erase runs again.
        {FSChoice::exfat, PartitionScheme::gpt, exfatErase, Dq + " handoff 'exfat' 'Neu' 'sdb2'",
         "Rückmeldung: Schreibfehler bei Sektor 9.\n", 1, DriverBackend::own, {exfatErase, remount},
         "Der eigene Formatierer ist fehlgeschlagen: Schreibfehler bei Sektor 9. Das Laufwerk hat das Systemformat behalten."},
        // It refused before writing: nothing to repeat.
        {FSChoice::exfat, PartitionScheme::gpt, exfatErase, Dq + " handoff 'exfat' 'Neu' 'sdb2'",
         "Die alte Rückmeldung ließ sich nicht löschen. Es wurde nichts verändert.\n", 1, DriverBackend::own, {remount},
         "Der eigene Formatierer ist fehlgeschlagen: Die alte Rückmeldung ließ sich nicht löschen. Es wurde nichts "
         "verändert. Das Laufwerk hat das Systemformat behalten."},
    };
    for (const Case& c : cases) {
        // Switching may run commands of its own, so it is settled before the runner is reset and
        // the recording for this row begins.
        if (store->backend() != c.backend)
            store->setBackend(c.backend);
        settle();
        runner.reset();
        replyListing(usbStickListing());
        // The fresh table: EFI last is skipped, the data partition before it taken.
        runner.reply(D + " list -plist sdb",
                     {0, brelvaro::platform::PropertyList::toXml(freshListing(
                             {QVariantMap{{"DeviceIdentifier", "sdb1"}, {"Content", "EFI"}},
                              QVariantMap{{"DeviceIdentifier", "sdb2"}, {"Content", "Microsoft Basic Data"}},
                              QVariantMap{{"DeviceIdentifier", "sdb3"}, {"Content", "EFI"}}}))});
        runner.reply(sh + c.handOff, {c.answerStatus, c.answer});
        // The request comes from the store's current disk, as the listing may have been renewed
        // since SetUp and by the previous rows.
        EXPECT_EQ(start(FormatRequest::forDisk(store->disks().front(), "x"), c.choice, "Neu", c.scheme), c.message);
        QStringList expected{c.erase, D + " list -plist sdb", c.handOff};
        expected += c.after;
        EXPECT_EQ(shellLines(), expected);
        EXPECT_TRUE(admin.calls().isEmpty());
    }
}

TEST_F(Format, erasesOnePartitionAndRetriesTheWholeWayAsAdministrator)
{
    const FormatRequest request = FormatRequest::forPartition(disk, disk.partitions[0]);
    const QString erase = ownUnmount + " && " + Dq + " eraseVolume 'ExFAT' 'Foto'\\''s' sdb1 --expect-key '" + key + "'";
    // Status 77 moves the rest of the work to the administrator as well: the shell sees only this
    // one line, and the hand-off and the mount are not tried plainly first.
    runner.reply(sh + erase, {77, "Dafür sind Administratorrechte nötig."});
    admin.reply("brelvaro-diskutil handoff exfat Foto's sdb1", {AdminResult::Access::granted, {0, "Rückmeldung: ok\n"}});
    EXPECT_EQ(start(request, FSChoice::exfat, "Foto's"), std::nullopt);
    EXPECT_EQ(shellLines(), QStringList{erase});
    // The partition keeps its name sdb1, so no new listing is needed in between. The arguments are
    // separate strings here, so Foto's stands without shell quoting. The forced unmount and the
    // mount make two calls of what is one shell line.
    EXPECT_EQ(admin.calls(), (QList<QStringList>{
                                 {"brelvaro-diskutil", "unmount", "force", "/media/user/Daten"},
                                 {"brelvaro-diskutil", "eraseVolume", "ExFAT", "Foto's", "sdb1", "--expect-key", key},
                                 {"brelvaro-diskutil", "handoff", "exfat", "Foto's", "sdb1"},
                                 {"brelvaro-diskutil", "unmount", "force", "/dev/sdb1"},
                                 {"brelvaro-diskutil", "mount", "/dev/sdb1"},
                             }));
    EXPECT_TRUE(store->log().contains("Löschen: sdb1 (als Administrator)\n"));
    EXPECT_TRUE(store->log().contains("exfat formatieren (Auftrag an die Erweiterung): sdb1 (als Administrator)\n"));
    EXPECT_TRUE(store->log().contains("Einbinden nach dem Formatieren: sdb1 (als Administrator)\n"));
    EXPECT_TRUE(preferences.storedOwnMounts.isEmpty());
}

TEST_F(Format, reportsAnEraseFailureAndAMissingPartition)
{
    const QString erase = ownUnmount + " && " + Dq + " eraseDisk 'ExFAT' 'BRELVARO' GPT sdb --expect-key '" + key + "'";
    // An erase that fails with 1 is also offered to the administrator, beginning again with the
    // unmount. Dismissing the dialog there ends it after one call, and since the user chose that,
    // no message is left.
    runner.reply(sh + erase, {1, "„SanDisk Cruzer“ ist nicht mehr das ausgewählte Laufwerk."});
    admin.reply("brelvaro-diskutil unmount force /media/user/Daten", {AdminResult::Access::dismissed, {126, {}}});
    EXPECT_EQ(start(FormatRequest::forDisk(disk, ""), FSChoice::ntfs, "x"), std::nullopt);
    EXPECT_EQ(admin.calls().size(), 1);

    runner.reset();
    replyListing(usbStickListing());
    admin.reset();
    // The erase goes through this time, but the fresh table holds only an EFI partition. That one
    // is never taken as the target, so the workflow reports the missing partition.
    runner.reply(D + " list -plist sdb", {0, brelvaro::platform::PropertyList::toXml(freshListing(
                                                 {QVariantMap{{"DeviceIdentifier", "sdb1"}, {"Content", "EFI"}}}))});
    EXPECT_EQ(start(FormatRequest::forDisk(disk, ""), FSChoice::ntfs, "x"), "Die neue Partition wurde nicht gefunden.");
}
