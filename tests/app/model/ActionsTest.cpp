/*
 * Runs the disk actions through a DiskStore whose shell runner and administrator session are
 * scripted fakes. Each test scripts replies keyed by the full command, performs an action, waits
 * until the store has settled, and then compares the recorded shell lines, the administrator's
 * argument vectors, the log and the error text. The expected lines are written out in full, so a
 * change in quoting, order or redirection shows up as a failure. Tests that loop over cases reset
 * the fakes first, because recorded calls and replies would otherwise carry over from one row to
 * the next.
 */
#include "tests/app/model/StoreFixture.h"

#include "app/model/CheckAction.h"
#include "app/model/MountActions.h"

using namespace brelvaro::model;
using brelvaro::platform::AdminResult;
using brelvaro::platform::ShellResult;

namespace {

// Replies for shell lines are keyed with this prefix, while shellLines() lists the bare line after
// it. Programs started directly, such as the plain mount, are keyed by D without it.
const QString sh = QStringLiteral("/bin/sh -c ");
const QString Dq = QStringLiteral("'/usr/bin/brelvaro-diskutil'");

// The apostrophe in the name has to come out unchanged in messages meant for people; only shell
// lines escape it. byDriver decides whether eject unmounts the volume itself.
Partition partitionNamed(const QString& id, std::optional<QString> mountPoint, bool byDriver = false)
{
    Partition partition;
    partition.id = id;
    partition.name = "Dat'en";
    partition.fsType = "ntfs";
    partition.mountPoint = mountPoint;
    partition.mountedByDriver = byDriver;
    return partition;
}

} // namespace

class Actions : public StoreFixture {
protected:
    // Returns the store's message once the action has run to its end, or nullopt when there is
    // nothing to tell. The text is read only after settle(), since the action's outcome may arrive
    // later than perform() returns.
    std::optional<QString> perform(DiskStore::Action action)
    {
        store->perform("…", std::move(action));
        settle();
        return store->errorText();
    }
    QList<QStringList> adminCalls() const { return admin.calls(); }
};

TEST_F(Actions, mountsAndRetriesAsAdministratorOnlyForStatus77)
{
    makeStore();
    // Only 77 leads to a second attempt: status 1 gives the message at once with no administrator
    // call, and 77 gives one call with the same verb and device and no message.
    struct Case {
        int status;
        int adminCalls;
        std::optional<QString> message;
    } cases[] = {{0, 0, std::nullopt}, {1, 0, "Das Laufwerk konnte nicht eingebunden werden."}, {77, 1, std::nullopt}};
    for (const Case& c : cases) {
        runner.reset();
        admin.reset();
        runner.reply(D + " mount sdb1", {c.status, {}});
        Partition partition = partitionNamed("sdb1", std::nullopt);
        EXPECT_EQ(perform([=](const ActionContext& context) { return MountActions::mount(context, partition); }), c.message);
        // value(0) yields an empty string if nothing ran, so a missing command fails the
        // comparison instead of reading past the end of the list.
        EXPECT_EQ(shellLines().value(0), D + " mount sdb1");
        EXPECT_EQ(adminCalls().size(), c.adminCalls);
        if (c.adminCalls)
            EXPECT_EQ(adminCalls()[0], (QStringList{"brelvaro-diskutil", "mount", "sdb1"}));
    }
    EXPECT_TRUE(store->log().contains("Einbinden: sdb1 (als Administrator)\n"));
}

TEST_F(Actions, unmountsWithTheToolOrUmountAndRetriesAsAdministrator)
{
    makeStore();
    preferences.storedOwnMounts = {};
    // Inside single quotes an apostrophe has to close the quote, stand escaped and open it again,
    // so Dat'en becomes 'Dat'\''en'. umount is the alternative after ||, tried only when the tool
    // fails.
    const QString line = "(" + Dq + " unmount '/media/user/Dat'\\''en' || /usr/bin/umount '/media/user/Dat'\\''en')";
    const QString deviceLine = "(" + Dq + " unmount '/dev/sdb1' || /usr/bin/umount '/dev/sdb1')";
    // Unlike the plain mount, status 1 is enough here to go to the administrator. Granted with 0
    // ends after the tool's call, a dismissed dialog ends there too and stays silent, and granted
    // with 32 goes on to umount, which makes two calls and a message.
    struct Case {
        std::optional<QString> mountPoint;
        QString line;
        int plainStatus;
        AdminResult adminResult;
        int adminCalls;
        std::optional<QString> message;
    } cases[] = {
        {QString("/media/user/Dat'en"), line, 0, {}, 0, std::nullopt},
        {std::nullopt, deviceLine, 0, {}, 0, std::nullopt},
        {QString("/media/user/Dat'en"), line, 1, {AdminResult::Access::granted, {0, {}}}, 1, std::nullopt},
        {QString("/media/user/Dat'en"), line, 1, {AdminResult::Access::dismissed, {126, {}}}, 1, std::nullopt},
        {QString("/media/user/Dat'en"), line, 1, {AdminResult::Access::granted, {32, "target is busy"}}, 2,
         "Das Laufwerk konnte nicht ausgehängt werden. Ist noch eine Datei darauf geöffnet?\n\ntarget is busy"},
    };
    for (const Case& c : cases) {
        runner.reset();
        admin.reset();
        runner.reply(sh + c.line, {c.plainStatus, {}});
        const QString target = c.mountPoint.value_or("/dev/sdb1");
        admin.reply("brelvaro-diskutil unmount " + target, c.adminResult);
        // umount gets the same access and status but no output, so the "target is busy" in the
        // last row's message can only come from the tool's reply.
        admin.reply("umount " + target, {c.adminResult.access, {c.adminResult.result.status, {}}});
        Partition partition = partitionNamed("sdb1", c.mountPoint);
        EXPECT_EQ(perform([=](const ActionContext& context) { return MountActions::unmount(context, partition); }),
                  c.message);
        EXPECT_EQ(shellLines().value(0), c.line);
        // Has to be an ASSERT: the next check indexes the first call, which must exist by then.
        ASSERT_EQ(adminCalls().size(), c.adminCalls);
        if (c.adminCalls)
            EXPECT_EQ(adminCalls()[0], (QStringList{"brelvaro-diskutil", "unmount", target}));
    }
}

TEST_F(Actions, ejectsAfterUnmountingTheDriversVolumes)
{
    makeStore();
    Disk disk;
    disk.id = "sdb";
    disk.name = "Stick";
    // sdb2 is mounted but not by the driver, so no unmount for /media/b may appear in the line or
    // among the administrator's calls.
    disk.partitions = {partitionNamed("sdb1", QString("/media/a"), true), partitionNamed("sdb2", QString("/media/b")),
                       partitionNamed("sdb3", QString("/media/c"), true)};
    // Each unmount with its fallback is bracketed, and the groups are joined with &&, so the eject
    // runs only if both volumes came off.
    const QString line = "(" + Dq + " unmount '/media/a' || /usr/bin/umount '/media/a') && (" + Dq
        + " unmount '/media/c' || /usr/bin/umount '/media/c') && " + Dq + " eject sdb";
    runner.reply(sh + line, {1, "busy"});
    admin.reply("brelvaro-diskutil eject sdb", {AdminResult::Access::granted, {0, {}}});
    EXPECT_EQ(perform([=](const ActionContext& context) { return MountActions::eject(context, disk); }), std::nullopt);
    EXPECT_EQ(shellLines().value(0), line);
    // After the plain line fails with 1, the walk starts again from the first unmount. No umount
    // shows up in the list, because an unmount that succeeds leaves its alternative unused.
    EXPECT_EQ(adminCalls(), (QList<QStringList>{{"brelvaro-diskutil", "unmount", "/media/a"},
                                                {"brelvaro-diskutil", "unmount", "/media/c"},
                                                {"brelvaro-diskutil", "eject", "sdb"}}));
    EXPECT_TRUE(store->log().contains("Auswerfen: sdb (als Administrator)"));

    // With no volume of the driver left the chain shrinks to the bare eject, without brackets or
    // &&.
    disk.partitions = {partitionNamed("sdb2", QString("/media/b"))};
    runner.reset();
    perform([=](const ActionContext& context) { return MountActions::eject(context, disk); });
    EXPECT_EQ(shellLines().value(0), Dq + " eject sdb");
}

TEST_F(Actions, mountsWritableAndAsksTheMountTableWhichDriverTookIt)
{
    makeStore();
    // The semicolon lets the mount run even if nothing was there to unmount. The unmount's output
    // is thrown away, while the mount's is kept because it may explain a read-only result.
    const QString line = Dq + " unmount force '/dev/sdb1' >/dev/null 2>&1; " + Dq + " mount '/dev/sdb1' 2>&1";
    const QString findmnt = "/usr/bin/findmnt -n -P -o FSTYPE,VFS-OPTIONS -S /dev/sdb1";
    // The tool reports success in all four rows, so the verdict rests on the mount table: type
    // fuseblk.brelvaro with rw is fine, with ro it is reported along with the tool's output, and
    // another type or an empty table means the driver did not take the volume. An empty QString
    // marks the rows where only the start of the message is compared.
    struct Case {
        QByteArray table;
        std::optional<QString> message;
    } cases[] = {
        {"FSTYPE=\"fuseblk.brelvaro\" VFS-OPTIONS=\"rw,nosuid,nodev\"\n", std::nullopt},
        {"FSTYPE=\"fuseblk.brelvaro\" VFS-OPTIONS=\"ro,nosuid\"\n",
         "Der Brelvaro-Treiber hat das Laufwerk nur lesbar eingebunden.\n\nWindows hibernated"},
        {"FSTYPE=\"ntfs3\" VFS-OPTIONS=\"rw\"\n", QString()},
        {"", QString()},
    };
    for (const Case& c : cases) {
        runner.reset();
        runner.reply(sh + line, {0, "Windows hibernated\n"});
        runner.reply(findmnt, {0, c.table});
        Partition partition = partitionNamed("sdb1", std::nullopt);
        std::optional<QString> message =
            perform([=](const ActionContext& context) { return MountActions::mountWritable(context, partition); });
        EXPECT_EQ(shellLines().value(0), line);
        EXPECT_EQ(shellLines().value(1), findmnt);
        if (c.message && c.message->isEmpty()) {
            EXPECT_TRUE(message && message->startsWith("Das Laufwerk wurde nur lesbar eingebunden statt mit dem Brelvaro-Treiber."));
        } else {
            EXPECT_EQ(message, c.message);
        }
    }
    EXPECT_TRUE(adminCalls().isEmpty());
}

TEST_F(Actions, checksBetweenUnmountAndRemount)
{
    // The check's status is saved in RC because the mount after it would overwrite $?. A failed
    // unmount leaves with 74 before the check starts, so 74 can be told apart from the check's own
    // results.
    const QString line = Dq + " unmount '/dev/sdb1' >/dev/null 2>&1 || exit 74; '/usr/lib/brelvaro/bin/kelmscan' check "
                              "'/dev/sdb1' 2>&1; RC=$?; " + Dq + " mount '/dev/sdb1' >/dev/null 2>&1; exit $RC";
    // "FEHLER: " has 8 characters, so with 1501 x the output is 1509 long; the message keeps the
    // first 1500, which is the prefix and 1492 x.
    const QString report(1501, u'x');
    // Status 0 means no errors, 1 errors found, 74 a failed unmount, and 8 stands for a check that
    // could not be done. With accessible false the shell is skipped and the administrator asked
    // directly; dismissing that dialog ends the action without a message.
    struct Case {
        bool accessible;
        ShellResult plain;
        AdminResult adminResult;
        std::optional<QString> message;
    } cases[] = {
        {true, {0, "Keine Probleme.\n"}, {}, "Prüfung von „Dat'en“ abgeschlossen: keine Fehler gefunden.\n\nKeine Probleme."},
        {true, {0, {}}, {}, "Prüfung von „Dat'en“ abgeschlossen: keine Fehler gefunden.\n\n"},
        {true, {1, ("FEHLER: " + report).toUtf8()}, {},
         "Die Prüfung von „Dat'en“ hat Fehler gefunden (nichts wurde verändert):\n\n" + ("FEHLER: " + report).left(1500)},
        {true, {74, {}}, {}, "„Dat'en“ konnte für die Prüfung nicht ausgehängt werden. Ist noch eine Datei darauf geöffnet?"},
        {true, {8, "IMG-1280.JPG: kaputt"}, {}, "Die Prüfung konnte nicht durchgeführt werden.\n\nIMG-1280.JPG: kaputt"},
        {false, {}, {AdminResult::Access::dismissed, {126, {}}}, std::nullopt},
    };
    makeStore();
    for (const Case& c : cases) {
        runner.reset();
        admin.reset();
        accessible = c.accessible;
        runner.reply(sh + line, c.plain);
        admin.reply("brelvaro-diskutil unmount /dev/sdb1", c.adminResult);
        Partition partition = partitionNamed("sdb1", QString("/media/x"));
        EXPECT_EQ(perform([=](const ActionContext& context) { return CheckAction::check(context, partition); }), c.message);
        if (c.accessible) {
            EXPECT_EQ(shellLines().value(0), line);
            EXPECT_TRUE(adminCalls().isEmpty());
        } else {
            EXPECT_TRUE(shellLines().isEmpty());
            EXPECT_EQ(adminCalls().size(), 1);
        }
    }
}

TEST_F(Actions, mountsWritableAsAdministratorWhenTheToolAsksForIt)
{
    makeStore();
    const QString line = Dq + " unmount force '/dev/sdb1' >/dev/null 2>&1; " + Dq + " mount '/dev/sdb1' 2>&1";
    runner.reply(sh + line, {77, "Dafür sind Administratorrechte nötig.\n"});
    runner.reply("/usr/bin/findmnt -n -P -o FSTYPE,VFS-OPTIONS -S /dev/sdb1",
                 {0, "FSTYPE=\"fuseblk.brelvaro\" VFS-OPTIONS=\"rw,relatime\"\n"});
    Partition partition = partitionNamed("sdb1", std::nullopt);
    EXPECT_EQ(perform([=](const ActionContext& context) { return MountActions::mountWritable(context, partition); }),
              std::nullopt);
    // The shell line is split into one vector per program, with paths unquoted and redirections
    // gone. The findmnt reply then confirms the driver as in the plain case.
    EXPECT_EQ(adminCalls(), (QList<QStringList>{{"brelvaro-diskutil", "unmount", "force", "/dev/sdb1"},
                                                {"brelvaro-diskutil", "mount", "/dev/sdb1"}}));
    // The line break right after sdb1 matters: without it this would also match the
    // administrator's entry, which starts the same way.
    EXPECT_TRUE(store->log().contains("] NTFS schreibbar einbinden: sdb1\n"));
    EXPECT_TRUE(store->log().contains("] NTFS schreibbar einbinden: sdb1 (als Administrator)\n"));

    // The runner keeps its 77, so the dialog comes up again. Although a semicolon would let the
    // mount follow a failed unmount, a dismissed dialog stops the walk after one call.
    admin.reset();
    admin.reply("brelvaro-diskutil unmount force /dev/sdb1", {AdminResult::Access::dismissed, {126, {}}});
    EXPECT_EQ(perform([=](const ActionContext& context) { return MountActions::mountWritable(context, partition); }),
              std::nullopt);
    EXPECT_EQ(adminCalls().size(), 1);
}
