// The window's edge cases: any name typed into the format sheet and the
// name it will write, formats refused by the lock or by the tool, clicks
// while an action runs, a refresh under a scrolled list, every visible text
// per state, and no cramped text at the smallest and the default size.
#include <QAbstractItemModelTester>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QPointer>

#include "app/ui/AlertDialog.h"
#include "app/ui/FormatSheet.h"
#include "app/ui/LogPane.h"
#include "app/ui/SettingsDialog.h"
#include "app/ui/SidebarDelegate.h"
#include "app/ui/SidebarModel.h"
#include "tests/app/ui/WindowTestBase.h"

using brelvaro::model::ActionContext;
using brelvaro::ui::SidebarModel;

// The tests share one pattern: seed preferences or tool replies first, then open() the window with
// a list of disks, act on its widgets found by object name, and compare what the window, the store
// and the recording fakes show. Actions finish later, so results are awaited with waitUntil() or
// settle() before they are compared.
class EdgeCaseTest : public WindowTestBase {
    Q_OBJECT

private slots:
    // Each row gives a typed name, a file system, the name that has to be written and the limit
    // the hint has to quote. Qt Test runs this function first and then calls the test of the same
    // name once per row.
    void anyNameShowsWhatWillBeWritten_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("written");
        QTest::addColumn<int>("limit"); // 0: no hint, the name is written as typed
        const int ntfs = int(brelvaro::model::FSChoice::ntfs);
        const int exfat = int(brelvaro::model::FSChoice::exfat);
        const int fat32 = int(brelvaro::model::FSChoice::fat32);
        // The fallback name differs from what was typed, so the hint has to appear although
        // nothing was too long.
        QTest::newRow("nothing") << QString() << exfat << QStringLiteral("Ohne Namen") << 11;
        QTest::newRow("only blanks") << QStringLiteral("   ") << ntfs << QStringLiteral("Ohne Namen") << 32;
        // Blanks at the ends are dropped without a hint, so the limit is 0 here even though the
        // written name is shorter than the typed one.
        QTest::newRow("blanks around") << QStringLiteral("  Daten ") << exfat << QStringLiteral("Daten") << 0;
        // The colon, both angle brackets and the question mark go, the blank between the words
        // stays: "Fotos neu".
        QTest::newRow("forbidden marks") << QStringLiteral("Fotos: <neu>?") << exfat << QStringLiteral("Fotos neu")
                                         << 11;
        // Marks are removed before the cut: without the backslash 13 characters are left, and the
        // first 11 are "OrdnerDatei". Cutting first would count the backslash and lose the last i.
        QTest::newRow("backslash and cut") << QStringLiteral("Ordner\\Dateien") << exfat
                                           << QStringLiteral("OrdnerDatei") << 11;
        // The cut falls inside a word: "Ein sehr langer Name für ein gro" is exactly 32 characters
        // long.
        QTest::newRow("too long") << QStringLiteral("Ein sehr langer Name für ein großes Laufwerk") << ntfs
                                  << QStringLiteral("Ein sehr langer Name für ein gro") << 32;
        // The emoji lies outside the basic plane and takes two UTF-16 units in a QString; it has
        // to come through whole and without a hint.
        QTest::newRow("umlauts and emoji") << QStringLiteral("Grüne Äpfel 😀") << ntfs
                                           << QStringLiteral("Grüne Äpfel 😀") << 0;
        // FAT32 names are written in capitals, and the é is dropped rather than turned into an E,
        // which leaves "CAF 2024".
        QTest::newRow("FAT32 accent") << QStringLiteral("Café 2024") << fat32 << QStringLiteral("CAF 2024") << 11;
        // All three letters are dropped, so the fallback applies, which for FAT32 has its own
        // wording in capitals.
        QTest::newRow("FAT32 nothing left") << QStringLiteral("äöü") << fat32 << QStringLiteral("OHNE NAME") << 11;
        // The zero width space is removed. Both names look alike on screen, so the hint is the
        // only sign that they differ.
        QTest::newRow("invisible mark") << QStringLiteral("Null\u200BBreite") << ntfs << QStringLiteral("NullBreite")
                                        << 32;
    }

    // Types the name into the sheet, compares the hint, then starts the format and reads the name
    // back from the store's busy text. Hint and action are thereby held to the same written name.
    void anyNameShowsWhatWillBeWritten()
    {
        QFETCH(QString, typed);
        QFETCH(int, choice);
        QFETCH(QString, written);
        QFETCH(int, limit);
        open(WindowFixture::twoSticks());
        auto* sheet = openSheet(QStringLiteral("sdc2"), QStringLiteral("formatPartitionButton"));
        QVERIFY(sheet);
        auto* format = named<QComboBox>(sheet, QStringLiteral("formatPicker"));
        // The entry is found by the file system number stored as its data, so the test depends
        // neither on the order of the list nor on its wording.
        format->setCurrentIndex(format->findData(choice));
        auto* name = named<QLineEdit>(sheet, QStringLiteral("nameField"));
        // The field may already hold a name, and typing would add to it.
        name->clear();
        typeInto(name, typed);
        // The field has to keep the text exactly as typed, forbidden marks included; only the
        // written name is adjusted.
        QCOMPARE(name->text(), typed);
        auto* hint = named<QLabel>(sheet, QStringLiteral("nameHint"));
        QCOMPARE(hint->isVisible(), limit > 0);
        if (limit > 0)
            QCOMPARE(hint->text(), QStringLiteral("Der Name wird als „") + written +
                                       QStringLiteral("“ gespeichert (Vorgabe des Formats, max. ") +
                                       QString::number(limit) + QStringLiteral(" Zeichen)."));
        // The format runs with the name the hint promised.
        QPointer<QWidget> guard(sheet);
        named<QPushButton>(sheet, QStringLiteral("sheetFormatButton"))->click();
        // click() runs the connected slots before it returns, so the store has to be busy already,
        // without waiting for the event loop.
        QCOMPARE(fixture->store->busyText().value_or(QString()),
                 QStringLiteral("„") + written + QStringLiteral("“ wird formatiert (") + format->currentText() +
                     QStringLiteral(") …"));
        // The guard turns null only when the sheet is destroyed, so merely hiding it would not be
        // enough. Settling afterwards lets the action end before the next row begins.
        QVERIFY(WindowFixture::waitUntil([&] { return !guard; }));
        QVERIFY(fixture->settle());
    }

    // The lock has to be checked when the format starts, not just when the sheet opens: here it is
    // set in between. The refusal must reach the user as an alert and leave the tool untouched,
    // the store idle and the selection where it was.
    void formatRefusedForALockedDiskOpensTheAlertAndRunsNothing()
    {
        open(WindowFixture::twoSticks());
        auto* sheet = openSheet(QStringLiteral("sdc2"), QStringLiteral("formatPartitionButton"));
        QVERIFY(sheet);
        // Locked while the sheet was open (the menu, another window).
        fixture->store->lock(*fixture->store->disk(QStringLiteral("sdc")));
        // Counted after the sheet is open, so the calls made while loading the disks are left out
        // and any increase comes from the click.
        const int calls = int(fixture->runner.calls().size());
        const int adminCalls = int(fixture->admin.calls().size());
        named<QPushButton>(sheet, QStringLiteral("sheetFormatButton"))->click();
        auto* alert = named<brelvaro::ui::AlertDialog>(window(), QStringLiteral("alert"));
        QVERIFY(WindowFixture::waitUntil([&] { return alert->isVisible(); }));
        QCOMPARE(alert->windowTitle(), QStringLiteral("Hinweis"));
        QVERIFY2(alert->message().contains(QStringLiteral("ist gegen Formatieren gesperrt")),
                 qPrintable(alert->message()));
        // Settled before the counts are compared, since a command started in the background could
        // otherwise be recorded too late to be noticed.
        QVERIFY(fixture->settle());
        QCOMPARE(int(fixture->runner.calls().size()), calls);
        QCOMPARE(int(fixture->admin.calls().size()), adminCalls);
        QCOMPARE(fixture->store->busyText(), std::nullopt);
        QCOMPARE(fixture->store->selection().value_or(QString()), QStringLiteral("sdc2"));
        QTest::mouseClick(named<QPushButton>(alert, QStringLiteral("alertOkButton")), Qt::LeftButton);
        QVERIFY(WindowFixture::waitUntil([&] { return !alert->isVisible(); }));
    }

    // Makes the erase fail on both routes, the plain command and the administrator session, and
    // checks that the steps after it are not taken: no hand-off, no mount, no changed file in the
    // container. The partition keeps its name and selection, and the tool's own words appear in
    // the alert.
    void formatRefusedByTheToolOpensTheAlertAndGoesNoFurther()
    {
        // The tool refuses the erase, also when asked again with administrator rights.
        const QByteArray refusal("Fehler: sdc2 wird noch von einem Programm benutzt.\n");
        // The name BRELVARO is the one the sheet offers by itself, as this test types none. The
        // quotes belong to the key, because this command goes through a shell as one script.
        const QString erase = QStringLiteral("eraseVolume 'ExFAT' 'BRELVARO' sdc2 --expect-key '") + kingstonKey +
                              u'\'';
        // The key has to match the whole recorded line, quotes and blanks included. The fake
        // runner answers unknown lines with status 0, so a key that is slightly off would let the
        // erase succeed and the alert would not come.
        fixture->runner.reply(QStringLiteral("/bin/sh -c '/usr/bin/brelvaro-diskutil' ") + erase, {1, refusal});
        // The administrator session takes an argument vector, so the same erase is keyed here
        // without quotes. Access is granted while the status is 1: the rights were given and the
        // tool itself refused, which is not the same as the user declining.
        fixture->admin.reply(QStringLiteral("brelvaro-diskutil eraseVolume ExFAT BRELVARO sdc2 --expect-key ") +
                                 kingstonKey,
                             {brelvaro::platform::AdminResult::Access::granted, {1, refusal}});
        open(WindowFixture::twoSticks());
        const int calls = int(fixture->runner.calls().size());
        // A copy of the map; later changes to the container do not reach it.
        const QMap<QString, QByteArray> filesBefore = fixture->container.files;
        auto* sheet = openSheet(QStringLiteral("sdc2"), QStringLiteral("formatPartitionButton"));
        QVERIFY(sheet);
        named<QPushButton>(sheet, QStringLiteral("sheetFormatButton"))->click();
        auto* alert = named<brelvaro::ui::AlertDialog>(window(), QStringLiteral("alert"));
        QVERIFY(WindowFixture::waitUntil([&] { return alert->isVisible(); }));
        QVERIFY(fixture->settle());
        QCOMPARE(alert->windowTitle(), QStringLiteral("Hinweis"));
        QVERIFY2(alert->message().startsWith(QStringLiteral("Das Laufwerk konnte nicht gelöscht werden.")),
                 qPrintable(alert->message()));
        // Trimmed, so the comparison does not depend on the line break that ends the tool's
        // output.
        QVERIFY2(alert->message().contains(QString::fromUtf8(refusal.trimmed())), qPrintable(alert->message()));
        // Nothing after the refused erase: no hand-off, no mount.
        for (const auto& call : fixture->runner.calls().mid(calls)) {
            // The blanks around mount keep a line with unmount from matching.
            QVERIFY2(!call.line().contains(QStringLiteral("handoff")) && !call.line().contains(QStringLiteral(" mount ")),
                     qPrintable(call.line()));
        }
        // contains() on a string list compares whole arguments, so unmount does not match here
        // either and no blanks are needed.
        for (const QStringList& argv : fixture->admin.calls())
            QVERIFY2(!argv.contains(QStringLiteral("handoff")) && !argv.contains(QStringLiteral("mount")),
                     qPrintable(argv.join(u' ')));
        QCOMPARE(fixture->container.files, filesBefore);
        QCOMPARE(fixture->store->partition(QStringLiteral("sdc2"))->name, QStringLiteral("FOTOS"));
        QCOMPARE(fixture->store->selection().value_or(QString()), QStringLiteral("sdc2"));
        QTest::mouseClick(named<QPushButton>(alert, QStringLiteral("alertOkButton")), Qt::LeftButton);
        QVERIFY(WindowFixture::waitUntil([&] { return !alert->isVisible(); }));
        // Dismissing the alert also has to clear the error in the store.
        QCOMPARE(fixture->store->errorText(), std::nullopt);
    }

    // Holds one action open with a semaphore and tries to start others meanwhile, first through
    // the buttons and then directly at the store. None may start a command, open a sheet or
    // folder, or replace the running action's text.
    void clicksWhileBusyAreIgnored()
    {
        open(WindowFixture::twoSticks());
        select(QStringLiteral("sdb1"));
        // Starts at zero, so acquire() blocks until the release below. The action therefore has to
        // run off the main thread, or perform() would not return.
        QSemaphore release;
        fixture->store->perform(QStringLiteral("„Daten“ wird geprüft …"), [&release](const ActionContext&) {
            release.acquire();
            return std::optional<QString>();
        });
        // The disabled button shows that the window has taken note of the busy state; clicking
        // earlier would test the moment before it.
        QVERIFY(WindowFixture::waitUntil(
            [&] { return !named<QPushButton>(window(), QStringLiteral("ejectButton"))->isEnabled(); }));
        const int calls = int(fixture->runner.calls().size());
        // Every button gets a mouse click and a space key press, as either can trigger an enabled
        // one.
        for (const char* name : {"checkButton", "mountWritableButton", "showButton", "unmountButton", "ejectButton",
                                 "formatDiskButton", "formatPartitionButton"}) {
            auto* button = named<QPushButton>(window(), QString::fromUtf8(name));
            QVERIFY2(button, name);
            QTest::mouseClick(button, Qt::LeftButton);
            QTest::keyClick(button, Qt::Key_Space);
        }
        // Gives anything the clicks may have queued the chance to run before the checks.
        QApplication::processEvents();
        // The same happens when a click reaches the store during the action.
        fixture->store->perform(QStringLiteral("zweite Aktion"), [](const ActionContext&) {
            // This action returns a text where the first returns none, so an empty errorText at
            // the end speaks for it not having run.
            return std::optional<QString>(QStringLiteral("darf nicht laufen"));
        });
        QCOMPARE(fixture->store->busyText().value_or(QString()), QStringLiteral("„Daten“ wird geprüft …"));
        QVERIFY(!named<brelvaro::ui::FormatSheet>(window(), QStringLiteral("formatSheet")));
        QVERIFY(fixture->opener.opened.isEmpty());
        QCOMPARE(int(fixture->runner.calls().size()), calls);
        release.release();
        QVERIFY(fixture->settle());
        QCOMPARE(fixture->store->errorText(), std::nullopt);
    }

    // Refreshes after a change to a disk that is not selected. The selection, the scroll position
    // and the very widget of the detail page have to survive.
    void refreshKeepsTheSelectionTheScrollPositionAndTheDetail()
    {
        QList<FakeDisk> disks;
        // Twelve disks, sdb to sdm, with three partitions each give 48 rows, enough to make the
        // list scroll. The selected sdk2 belongs to the tenth disk, far from the one that changes.
        for (int number = 0; number < 12; ++number) {
            const QString id = QStringLiteral("sd") + QChar(u'b' + number);
            FakeDisk disk{id, QStringLiteral("Vendor"), QStringLiteral("Stick ") + QString::number(number),
                          64000000000, QStringLiteral("GUID_partition_scheme"), QStringLiteral("USB"), {}};
            for (int partition = 1; partition <= 3; ++partition)
                disk.volumes.append(FakeVolume{id + QString::number(partition), QStringLiteral("Microsoft Basic Data"),
                                               QStringLiteral("exfat"), QStringLiteral("Teil ") + QString::number(partition),
                                               16000000000, {}});
            disks.append(disk);
        }
        open(disks);
        select(QStringLiteral("sdk2"));
        QScrollBar* scroll = sidebarList()->verticalScrollBar();
        // With a maximum of at least 5, half of it is at least 2 and lies short of the end, so a
        // jump to either end would be noticed.
        QVERIFY(scroll->maximum() > 4);
        scroll->setValue(scroll->maximum() / 2);
        const int position = scroll->value();
        // A QPointer turns null if the page is deleted. A plain pointer could compare equal to a
        // new page that happens to get the same address.
        const QPointer<QWidget> page = named(window(), QStringLiteral("detailPage"));
        QVERIFY(page);
        disks[0].volumes[0].mountPath = QStringLiteral("/media/user/Teil 1");
        fixture->attach(disks);
        fixture->store->refresh();
        QVERIFY(fixture->settle());
        // Proves that the refresh brought in the new mount; otherwise the checks below would also
        // pass if nothing had been updated.
        QVERIFY(fixture->store->partition(QStringLiteral("sdb1"))->mountPoint);
        // Compared by id, which still identifies the partition if the refresh rebuilt the rows.
        QCOMPARE(sidebarList()->currentIndex().data(SidebarModel::idRole).toString(), QStringLiteral("sdk2"));
        QCOMPARE(scroll->value(), position);
        // Another disk changed: the detail shown stays as it is.
        QCOMPARE(named(window(), QStringLiteral("detailPage")), page.data());
    }

    // Each row lists the complete set of texts for one selection and state. A text too many fails
    // the test as much as a missing one, so buttons that have to be hidden are covered by their
    // absence from the list.
    void everyVisibleText_data()
    {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QString>("state"); // locked, writable, system, log, sheet, settings
        QTest::addColumn<QStringList>("texts");
        const QStringList toolbar{QStringLiteral("Protokoll"), QStringLiteral("Aktualisieren")};
        const QStringList sidebar{QStringLiteral("SanDisk Cruzer · 16,01 GB"), QStringLiteral("Daten"),
                                  QStringLiteral("NTFS · 16 GB"), QStringLiteral("Kingston DataTraveler · 64 GB"),
                                  QStringLiteral("FOTOS"), QStringLiteral("exFAT · 63,8 GB")};
        // The value beside Status is left out, because it depends on how the volume is mounted;
        // the rows add it themselves.
        const QStringList ntfsFacts{QStringLiteral("Format"), QStringLiteral("NTFS"), QStringLiteral("Status"),
                                    QStringLiteral("Pfad"), QStringLiteral("/media/user/Daten"), QStringLiteral("Gerät"),
                                    QStringLiteral("sdb1"), QStringLiteral("Partitionstabelle"),
                                    QStringLiteral("GUID (GPT)")};
        const QStringList formatOpen{QStringLiteral("Formatieren"),
                                     QStringLiteral("Löscht alle Daten. Name und Format wählst du im nächsten Schritt."),
                                     QStringLiteral("Ganzes Laufwerk formatieren …")};
        const QString lockedText =
            QStringLiteral("Gesperrt. Klicke links auf das Schloss, um dieses Laufwerk wieder freizugeben.");
        const QStringList ntfsTop{QStringLiteral("Daten"), QStringLiteral("NTFS · 16 GB · SanDisk Cruzer"),
                                  QStringLiteral("10 GB belegt"), QStringLiteral("6 GB frei")};
        const QStringList ntfsButtons{QStringLiteral("Im Dateimanager zeigen"), QStringLiteral("Aushängen"),
                                      QStringLiteral("Auswerfen"), QStringLiteral("Nur diese Partition …")};
        QTest::newRow("nothing selected")
            << QString() << QString()
            << (QStringList{QStringLiteral("Kein Laufwerk ausgewählt"),
                            QStringLiteral("Schließe einen USB-Stick, eine SD-Karte, HDD oder SSD an.")}
                + toolbar + sidebar);
        QTest::newRow("NTFS read-only")
            << QStringLiteral("sdb1") << QString()
            << (ntfsTop + QStringList{QStringLiteral("Nur lesbar"),
                                      QStringLiteral("Dieses Laufwerk ist gerade nur lesbar eingebunden. Binde es "
                                                     "schreibbar ein."),
                                      QStringLiteral("Prüfen"), QStringLiteral("Schreibbar einbinden"),
                                      QStringLiteral("Eingebunden, nur Lesen")}
                + ntfsFacts + ntfsButtons + formatOpen + toolbar + sidebar);
        // Unlike the read-only row this one has neither „Prüfen“ nor „Schreibbar einbinden“, so
        // both have to be gone once the volume is writable.
        QTest::newRow("NTFS writable")
            << QStringLiteral("sdb1") << QStringLiteral("writable")
            << (ntfsTop + QStringList{QStringLiteral("Lesen und Schreiben aktiv"),
                                      QStringLiteral("Du kannst Dateien auf dieses NTFS-Laufwerk kopieren, ändern und "
                                                     "löschen."),
                                      QStringLiteral("Eingebunden, Lesen und Schreiben")}
                + ntfsFacts + ntfsButtons + formatOpen + toolbar + sidebar);
        // Differs from the read-only row in one text: the explanation points to the settings
        // instead of offering the writable mount.
        QTest::newRow("NTFS, system driver")
            << QStringLiteral("sdb1") << QStringLiteral("system")
            << (ntfsTop + QStringList{QStringLiteral("Nur lesbar"),
                                      QStringLiteral("In den Einstellungen ist „System-Treiber (nur Lesen)“ gewählt. "
                                                     "Für Schreibzugriff dort den Brelvaro-Treiber wählen."),
                                      QStringLiteral("Prüfen"), QStringLiteral("Schreibbar einbinden"),
                                      QStringLiteral("Eingebunden, nur Lesen")}
                + ntfsFacts + ntfsButtons + formatOpen + toolbar + sidebar);
        // The lock text takes the place of the sentence about erasing, while both format buttons
        // stay visible. There is no path, as the volume is not mounted.
        QTest::newRow("exFAT locked")
            << QStringLiteral("sdc2") << QStringLiteral("locked")
            << (QStringList{QStringLiteral("FOTOS"), QStringLiteral("exFAT · 63,8 GB · Kingston DataTraveler"),
                            QStringLiteral("Gesperrt"), QStringLiteral("Format"), QStringLiteral("exFAT"),
                            QStringLiteral("Status"), QStringLiteral("Nicht eingebunden"), QStringLiteral("Gerät"),
                            QStringLiteral("sdc2"), QStringLiteral("Partitionstabelle"),
                            QStringLiteral("Master Boot Record (MBR)"), QStringLiteral("Formatieren"), lockedText,
                            QStringLiteral("Einbinden"), QStringLiteral("Auswerfen"),
                            QStringLiteral("Ganzes Laufwerk formatieren …"), QStringLiteral("Nur diese Partition …")}
                + toolbar + sidebar);
        QTest::newRow("disk")
            << QStringLiteral("sdc") << QString()
            << (QStringList{QStringLiteral("Kingston DataTraveler"), QStringLiteral("64 GB · USB"),
                            QStringLiteral("Gerät"), QStringLiteral("sdc"), QStringLiteral("Anschluss"),
                            QStringLiteral("USB"), QStringLiteral("Partitionstabelle"),
                            QStringLiteral("Master Boot Record (MBR)"), QStringLiteral("Partitionen"),
                            QStringLiteral("FOTOS (exFAT)"), QStringLiteral("Auswerfen")}
                + formatOpen + toolbar + sidebar);
        // „Protokoll“ is expected twice, once from the toolbar and once from the pane, and the
        // comparison keeps duplicates.
        QTest::newRow("log pane")
            << QString() << QStringLiteral("log")
            << (QStringList{QStringLiteral("Kein Laufwerk ausgewählt"),
                            QStringLiteral("Schließe einen USB-Stick, eine SD-Karte, HDD oder SSD an."),
                            QStringLiteral("Protokoll"), QStringLiteral("Leeren")}
                + toolbar + sidebar);
        QTest::newRow("format sheet")
            << QStringLiteral("sdb1") << QStringLiteral("sheet")
            << QStringList{QStringLiteral("„SanDisk Cruzer“ formatieren"),
                           QStringLiteral("Alle Daten und alle Partitionen auf diesem Laufwerk (16,01 GB) werden "
                                          "gelöscht."),
                           QStringLiteral("Name"), QStringLiteral("Format"), QStringLiteral("Partitionstabelle"),
                           QStringLiteral("Abbrechen"), QStringLiteral("Löschen und formatieren")};
        QTest::newRow("settings")
            << QString() << QStringLiteral("settings")
            << QStringList{QStringLiteral("NTFS-Laufwerke einbinden mit"),
                           QStringLiteral("Mit dem Brelvaro-Treiber bindet Brelvaro NTFS-Laufwerke schreibbar ein. "
                                          "Der Treiber ist neu: Für Laufwerke mit unersetzlichen Daten kannst du "
                                          "„System-Treiber (nur Lesen)“ wählen."),
                           QStringLiteral("Disk-Images anzeigen"), QStringLiteral("Schließen")};
    }

    // Brings the window into the row's state, gathers the texts visible below one root widget and
    // compares them with the list. The root is the window itself, or the sheet or dialog when the
    // row is about that.
    void everyVisibleText()
    {
        QFETCH(QString, selection);
        QFETCH(QString, state);
        QFETCH(QStringList, texts);
        QList<FakeDisk> disks = WindowFixture::twoSticks();
        // Preferences and disks are set before open(), so the window starts out in this state
        // instead of changing into it.
        if (state == QStringLiteral("locked"))
            fixture->preferences.storedLockedDisks = {kingstonKey};
        if (state == QStringLiteral("system"))
            fixture->preferences.storedBackend = QStringLiteral("system");
        if (state == QStringLiteral("writable")) {
            disks[0].volumes[0].readOnly = false;
            disks[0].volumes[0].mountType = QStringLiteral("brelvaro");
        }
        open(disks);
        select(selection);
        QWidget* root = window();
        if (state == QStringLiteral("log"))
            QTest::mouseClick(named<QToolButton>(window(), QStringLiteral("logActionButton")), Qt::LeftButton);
        if (state == QStringLiteral("sheet")) {
            root = openSheet(selection, QStringLiteral("formatDiskButton"));
            QVERIFY(root);
        }
        if (state == QStringLiteral("settings")) {
            fixture->window->openSettings();
            root = named(window(), QStringLiteral("settingsDialog"));
            QVERIFY(QTest::qWaitForWindowExposed(root));
        }
        QApplication::processEvents();
        QStringList shown = visibleTexts(root);
        // The sheet and settings rows list only their own texts, so the sidebar is added for the
        // window alone.
        if (root == window()) {
            // The sidebar's rows are drawn, not widgets: their texts come from the rows.
            const QAbstractItemModel* rows = sidebarList()->model();
            // Walks the model's two levels: a disk gives one text, each volume below it a name and
            // a subtitle.
            for (int disk = 0; disk < rows->rowCount(); ++disk) {
                const QModelIndex header = rows->index(disk, 0);
                shown.append(header.data().toString());
                for (int volume = 0; volume < rows->rowCount(header); ++volume) {
                    shown.append(rows->index(volume, 0, header).data().toString());
                    shown.append(rows->index(volume, 0, header).data(SidebarModel::subtitleRole).toString());
                }
            }
        }
        for (QString& text : shown)
            text.remove(u'&'); // a mnemonic's marker
        // Sorted on both sides, since the order in which texts are found does not matter. Sorting
        // keeps duplicates, so the number of times a text appears still counts.
        shown.sort();
        texts.sort();
        QCOMPARE(shown, texts);
    }

    void nothingCrampedAtTheMinimumSize_data()
    {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("systemBackend");
        QTest::newRow("NTFS read-only") << QStringLiteral("sdb1") << false << false;
        QTest::newRow("NTFS, system driver") << QStringLiteral("sdb1") << false << true;
        QTest::newRow("exFAT") << QStringLiteral("sdc2") << false << false;
        QTest::newRow("exFAT, locked") << QStringLiteral("sdc2") << true << false;
        QTest::newRow("disk") << QStringLiteral("sdc") << false << false;
        QTest::newRow("disk, locked") << QStringLiteral("sdc") << true << false;
        QTest::newRow("nothing") << QString() << false << false;
    }

    // Lays the window out for each selection at two sizes and has crampedTexts() look for labels
    // and buttons that are cut off or overlap.
    void nothingCrampedAtTheMinimumSize()
    {
        QFETCH(QString, selection);
        QFETCH(bool, locked);
        QFETCH(bool, systemBackend);
        if (locked)
            fixture->preferences.storedLockedDisks = {kingstonKey};
        if (systemBackend)
            fixture->preferences.storedBackend = QStringLiteral("system");
        open(WindowFixture::twoSticks());
        // The selection is made while the window is at its minimum, so the detail page is first
        // laid out in the tightest room.
        window()->resize(window()->minimumSize());
        select(selection);
        QApplication::processEvents();
        for (int width : {760, 900}) {
            window()->resize(width, width == 760 ? 480 : 600);
            QStringList cramped;
            // Layouts may need a few rounds of the event loop, so the check is repeated until it
            // finds nothing. The last result is kept outside the lambda, so a failure names the
            // texts concerned together with the width.
            WindowFixture::waitUntil([&] {
                cramped = crampedTexts(window());
                return cramped.isEmpty();
            }, 2000);
            QVERIFY2(cramped.isEmpty(), qPrintable(QString::number(width) + u' ' + cramped.join(u'\n')));
        }
    }

};

// Provides main() with the application object the widgets need. The class is declared in a source
// file, so its moc output has to be included at the end.
QTEST_MAIN(EdgeCaseTest)
#include "EdgeCaseTest.moc"
