// The window as a user meets it: what the sidebar and the details show for
// the disks of a fake system, what the buttons and toggles do, the alert,
// the busy state, the shortcuts, and screenshots of the main states.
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
using brelvaro::ui::SidebarDelegate;
using brelvaro::ui::SidebarModel;

// A test hands its disks to open() and then acts through widgets found by object name. Preferences
// that should hold from the start are set on the fixture before open(). Lookups that are expected
// to fail count on named() giving null for an absent widget, while a hidden one is still found and
// asked for isVisible().
class WindowTest : public WindowTestBase {
    Q_OBJECT

private slots:
    void sidebarRowsKeepTheModelRules()
    {
        open(WindowFixture::twoSticks());
        // Attached before the refresh, so it watches the model's signals while the rows are
        // updated and not just the finished state. Breaches are reported as test failures.
        QAbstractItemModelTester tester(sidebarList()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        fixture->store->refresh();
        QVERIFY(fixture->settle());
    }

    // With no disks the list gives way to a note, so the view must be hidden and not merely empty.
    // The detail side shows its own empty state at the same time.
    void emptySidebarShowsTheNoteAndNothingSelected()
    {
        open({});
        auto* note = named<QLabel>(window(), QStringLiteral("sidebarEmpty"));
        QVERIFY(note->isVisible());
        QCOMPARE(note->text(), QStringLiteral("Kein externes Laufwerk angeschlossen"));
        QVERIFY(!sidebarList()->isVisible());
        QVERIFY(named(window(), QStringLiteral("emptyState"))->isVisible());
        QCOMPARE(named<QLabel>(window(), QStringLiteral("emptyTitle"))->text(),
                 QStringLiteral("Kein Laufwerk ausgewählt"));
        QCOMPARE(named<QLabel>(window(), QStringLiteral("emptyDescription"))->text(),
                 QStringLiteral("Schließe einen USB-Stick, eine SD-Karte, HDD oder SSD an."));
        window()->resize(window()->minimumSize());
        saveScreenshot(window(), QStringLiteral("empty"));
    }

    // A disk with nothing but an EFI partition has a header without child rows. The header must
    // still be selectable, as it is the one way to reach the disk.
    void efiOnlyDiskShowsItsHeaderAndTheDiskDetail()
    {
        FakeVolume efi{QStringLiteral("sdd1"), QStringLiteral("EFI"), QStringLiteral("msdos"), QStringLiteral("EFI"),
                       209715200, {}};
        open({FakeDisk{QStringLiteral("sdd"), QStringLiteral("WD"), QStringLiteral("Elements"), 1000204886016,
                       QStringLiteral("GUID_partition_scheme"), QStringLiteral("USB"), {efi}}});
        QTreeView* list = sidebarList();
        QCOMPARE(list->model()->rowCount(), 1);
        const QModelIndex header = list->model()->index(0, 0);
        QCOMPARE(list->model()->rowCount(header), 0);
        QCOMPARE(header.data().toString(), QStringLiteral("WD Elements · 1 TB"));
        select(QString()); // the header is clicked from nothing selected
        // A real click on the viewport, to prove that the header itself accepts the selection.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(header).center());
        QApplication::processEvents();
        // An unset selection would compare as an empty string here and fail with a readable
        // message.
        QCOMPARE(fixture->store->selection().value_or(QString()), QStringLiteral("sdd"));
        // The page for the disk is swapped in after the selection changes, so its arrival is
        // awaited before its contents are read.
        QVERIFY(WindowFixture::waitUntil([&] { return named(window(), QStringLiteral("diskDetail")) != nullptr; }));
        // The field is present with an empty text: the EFI partition is not listed as a volume
        // here either.
        QCOMPARE(named<QLabel>(window(), QStringLiteral("fact.Partitionen"))->text(), QString());
        QVERIFY(named(window(), QStringLiteral("formatDiskButton")));
        // The button is absent and not just disabled, since with the whole disk selected there is
        // no partition to format.
        QVERIFY(!named(window(), QStringLiteral("formatPartitionButton")));
        window()->resize(window()->minimumSize());
        saveScreenshot(window(), QStringLiteral("efi-only-disk"));
    }

    // Locking protects data and happens at once, while unlocking asks first. Three clicks cover
    // this: the first locks, the second is cancelled and changes nothing, the third is confirmed.
    void lockToggleLocksAtOnceAndUnlocksOnlyWhenConfirmed()
    {
        open(WindowFixture::twoSticks());
        select(QStringLiteral("sdc2"));
        QVERIFY(!named(window(), QStringLiteral("lockedBadge")));
        clickLockOf(QStringLiteral("sdc2"));
        // The click was on partition sdc2, but the key belongs to the disk, so the lock covers its
        // other partitions too.
        QVERIFY(fixture->store->lockedKeys().contains(kingstonKey));
        // The lock must have reached the preferences at this point as well, or it would be lost
        // with the store.
        QCOMPARE(fixture->preferences.storedLockedDisks, QStringList{kingstonKey});
        QVERIFY(WindowFixture::waitUntil([&] { return named(window(), QStringLiteral("lockedBadge")) != nullptr; }));
        // Both ways of formatting are barred, the whole disk and the single partition, because the
        // lock applies to the disk.
        QVERIFY(!named<QPushButton>(window(), QStringLiteral("formatDiskButton"))->isEnabled());
        QVERIFY(!named<QPushButton>(window(), QStringLiteral("formatPartitionButton"))->isEnabled());
        QCOMPARE(named<QLabel>(window(), QStringLiteral("formatText"))->text(),
                 QStringLiteral("Gesperrt. Klicke links auf das Schloss, um dieses Laufwerk wieder freizugeben."));

        clickLockOf(QStringLiteral("sdc2"));
        // The question appears without blocking the test, which waits for it. It is fetched anew
        // for the next click, as the earlier box may be gone.
        QMessageBox* box = waitForConfirmation();
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Sperre von „Kingston DataTraveler“ aufheben?"));
        QCOMPARE(box->informativeText(), QStringLiteral("Danach kann das Laufwerk wieder formatiert werden."));
        saveScreenshot(box, QStringLiteral("unlock-confirmation"));
        named<QPushButton>(box, QStringLiteral("unlockCancelButton"))->click();
        QApplication::processEvents();
        // Cancelling must leave the key in place; otherwise the question would protect nothing.
        QVERIFY(fixture->store->lockedKeys().contains(kingstonKey));

        clickLockOf(QStringLiteral("sdc2"));
        box = waitForConfirmation();
        QVERIFY(box);
        named<QPushButton>(box, QStringLiteral("unlockButton"))->click();
        QApplication::processEvents();
        QVERIFY(!fixture->store->lockedKeys().contains(kingstonKey));
        QVERIFY(WindowFixture::waitUntil([&] { return named(window(), QStringLiteral("lockedBadge")) == nullptr; }));
    }

    // The keyboard path to the lock, for the selected row of a list that has the focus.
    void spaceKeyWorksTheLockToggle()
    {
        open(WindowFixture::twoSticks());
        select(QStringLiteral("sdb1"));
        sidebarList()->setFocus();
        QTest::keyClick(sidebarList(), Qt::Key_Space);
        // Shows how a key is built: vendor and model, a bar, the size in bytes, and a closing bar
        // with nothing after it for this disk.
        QVERIFY(fixture->store->lockedKeys().contains(QStringLiteral("SanDisk Cruzer|16008609792|")));
    }

    void busyStateDisablesEveryActionButLogStillToggles()
    {
        open(WindowFixture::twoSticks());
        select(QStringLiteral("sdb1"));
        // Starts at zero, so the action blocks in acquire() and the store stays busy for as long
        // as the test looks around. The action must run off the GUI thread, or the test would
        // block itself. It holds a reference to this local, so it has to finish before the
        // function returns, which release() and settle() below see to.
        QSemaphore release;
        fixture->store->perform(QStringLiteral("„Daten“ wird geprüft …"), [&release](const ActionContext&) {
            release.acquire();
            return std::optional<QString>();
        });
        // Waits for both signs together, the indicator and a disabled button, because the window
        // may update them in separate steps.
        QVERIFY(WindowFixture::waitUntil([&] {
            return named(window(), QStringLiteral("busyIndicator"))->isVisible()
                && !named<QPushButton>(window(), QStringLiteral("ejectButton"))->isEnabled();
        }));
        QCOMPARE(named<QLabel>(window(), QStringLiteral("busyText"))->text(), QStringLiteral("„Daten“ wird geprüft …"));
        const QList<QPushButton*> buttons =
            named(window(), QStringLiteral("detailPage"))->findChildren<QPushButton*>();
        // Guards the loop below, which would pass without checking anything if the page held no
        // buttons.
        QVERIFY(buttons.size() >= 6);
        for (QPushButton* button : buttons)
            QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
        // The log button has to stay usable while an action runs, as that is when a user wants to
        // follow it.
        auto* logButton = named<QToolButton>(window(), QStringLiteral("logActionButton"));
        QVERIFY(logButton->isEnabled());
        QTest::mouseClick(logButton, Qt::LeftButton);
        QVERIFY(named(window(), QStringLiteral("logPane"))->isVisible());
        // The blocked action has written nothing so far, so the pane shows its placeholder.
        QCOMPARE(named<QPlainTextEdit>(window(), QStringLiteral("logText"))->toPlainText(),
                 QStringLiteral("Noch keine Einträge."));
        window()->resize(window()->minimumSize());
        saveScreenshot(window(), QStringLiteral("busy"));
        QTest::mouseClick(logButton, Qt::LeftButton);
        QVERIFY(!named(window(), QStringLiteral("logPane"))->isVisible());
        // Lets the action return. From here the store becomes idle again and the buttons have to
        // come back.
        release.release();
        QVERIFY(fixture->settle());
        QVERIFY(!named(window(), QStringLiteral("busyIndicator"))->isVisible());
        QVERIFY(named<QPushButton>(window(), QStringLiteral("ejectButton"))->isEnabled());
    }

    // The choice is stored before open(), so the store starts with it.
    void systemBackendDisablesWritableMountAndPointsToTheSettings()
    {
        fixture->preferences.storedBackend = QStringLiteral("system");
        open(WindowFixture::twoSticks());
        select(QStringLiteral("sdb1"));
        QVERIFY(WindowFixture::waitUntil([&] { return named(window(), QStringLiteral("ntfsCard")) != nullptr; }));
        QVERIFY(!named<QPushButton>(window(), QStringLiteral("mountWritableButton"))->isEnabled());
        // Just the writable mount is barred by this choice; checking the volume stays possible.
        QVERIFY(named<QPushButton>(window(), QStringLiteral("checkButton"))->isEnabled());
        QCOMPARE(named<QLabel>(window(), QStringLiteral("ntfsText"))->text(),
                 QStringLiteral("In den Einstellungen ist „System-Treiber (nur Lesen)“ gewählt. Für Schreibzugriff "
                                "dort den Brelvaro-Treiber wählen."));
    }

    void buttonsRunTheirActions()
    {
        open(WindowFixture::twoSticks());
        select(QStringLiteral("sdb1"));
        named<QPushButton>(window(), QStringLiteral("showButton"))->click();
        // The opener records the path, so the button is tested without a file manager. The path is
        // the mount point given in twoSticks().
        QCOMPARE(fixture->opener.opened, QStringList{QStringLiteral("/media/user/Daten")});
        // Noted before the click, because the first refresh has already run commands.
        const int before = fixture->runner.calls().size();
        named<QPushButton>(window(), QStringLiteral("mountWritableButton"))->click();
        // Read directly after click(), so the busy text has to be set before the handler returns
        // and not by a later event.
        QCOMPARE(fixture->store->busyText().value_or(QString()),
                 QStringLiteral("„Daten“ wird schreibbar eingebunden …"));
        QVERIFY(fixture->settle());
        // Asks for more calls and not for a fixed number, which leaves the exact commands of a
        // mount to other tests.
        QVERIFY(fixture->runner.calls().size() > before);
    }

    // Goes both ways: an error text set in the store brings up the alert, and OK in the alert
    // clears the text in the store.
    void alertShowsTheMessageAndOkClearsIt()
    {
        open(WindowFixture::twoSticks());
        select(QStringLiteral("sdb1"));
        QString report = QStringLiteral("Die Prüfung von „Daten“ hat Fehler gefunden (nichts wurde verändert):\n\n");
        // Sixty lines, numbered 100 to 159, are far more than fit into the permitted height and so
        // force the scroll area into use.
        for (int line = 0; line < 60; ++line)
            report += QStringLiteral("FEHLER: Datensatz %1 verweist auf einen freien Cluster.\n").arg(100 + line);
        fixture->store->setErrorText(report);
        auto* alert = named<brelvaro::ui::AlertDialog>(window(), QStringLiteral("alert"));
        QVERIFY(WindowFixture::waitUntil([&] { return alert->isVisible(); }));
        QCOMPARE(alert->windowTitle(), QStringLiteral("Hinweis"));
        QCOMPARE(alert->message(), report);
        QVERIFY(alert->height() <= 460);
        // A maximum above 0 means that the text is taller than the visible part. Together with the
        // height limit this shows that a long report scrolls and does not stretch the dialog.
        QVERIFY(named<QScrollArea>(alert, QStringLiteral("alertScroll"))->verticalScrollBar()->maximum() > 0);
        saveScreenshot(alert, QStringLiteral("alert"));
        QTest::mouseClick(named<QPushButton>(alert, QStringLiteral("alertOkButton")), Qt::LeftButton);
        QVERIFY(WindowFixture::waitUntil([&] { return !alert->isVisible(); }));
        // Had the text stayed set, the store would still hold an error the user has already
        // dismissed.
        QCOMPARE(fixture->store->errorText(), std::nullopt);
    }

    void ctrlRRefreshes()
    {
        open(WindowFixture::twoSticks());
        // Counted relative to the first refresh, which open() has already caused.
        const int before = fixture->listings();
        window()->activateWindow();
        // Shortcuts of a window fire while it is active, so the key press must wait for that.
        QVERIFY(QTest::qWaitForWindowActive(window()));
        QTest::keyClick(window(), Qt::Key_R, Qt::ControlModifier);
        QVERIFY(fixture->settle());
        // Exactly one more listing: zero would mean a dead shortcut, two a refresh that ran twice.
        QCOMPARE(fixture->listings(), before + 1);
    }

    // One row per text, so a wrong text is reported by itself and the others are still checked.
    // The expected values follow from twoSticks(), and changed sizes or names there must be
    // carried over here.
    void detailTexts_data()
    {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<QString>("text");
        const QString ntfs = QStringLiteral("sdb1");
        const QString exfat = QStringLiteral("sdc2");
        const QString disk = QStringLiteral("sdc");
        // Object names are kept as narrow strings for the row titles. Some hold umlauts, as in
        // fact.Gerät, so they are turned into QString with fromUtf8() below.
        const struct {
            QString selection;
            const char* objectName;
            QString text;
        } rows[] = {
            {ntfs, "detailTitle", QStringLiteral("Daten")},
            {ntfs, "detailSubtitle", QStringLiteral("NTFS · 16 GB · SanDisk Cruzer")},
            {ntfs, "usedLabel", QStringLiteral("10 GB belegt")},
            {ntfs, "freeLabel", QStringLiteral("6 GB frei")},
            {ntfs, "ntfsHeadline", QStringLiteral("Nur lesbar")},
            {ntfs, "ntfsText", QStringLiteral("Dieses Laufwerk ist gerade nur lesbar eingebunden. Binde es schreibbar ein.")},
            {ntfs, "checkButton", QStringLiteral("Prüfen")},
            {ntfs, "mountWritableButton", QStringLiteral("Schreibbar einbinden")},
            {ntfs, "fact.Format", QStringLiteral("NTFS")},
            {ntfs, "fact.Status", QStringLiteral("Eingebunden, nur Lesen")},
            {ntfs, "fact.Pfad", QStringLiteral("/media/user/Daten")},
            {ntfs, "fact.Gerät", QStringLiteral("sdb1")},
            {ntfs, "fact.Partitionstabelle", QStringLiteral("GUID (GPT)")},
            {ntfs, "showButton", QStringLiteral("Im Dateimanager zeigen")},
            {ntfs, "unmountButton", QStringLiteral("Aushängen")},
            {ntfs, "ejectButton", QStringLiteral("Auswerfen")},
            {ntfs, "formatText", QStringLiteral("Löscht alle Daten. Name und Format wählst du im nächsten Schritt.")},
            {ntfs, "formatDiskButton", QStringLiteral("Ganzes Laufwerk formatieren …")},
            {ntfs, "formatPartitionButton", QStringLiteral("Nur diese Partition …")},
            {exfat, "detailSubtitle", QStringLiteral("exFAT · 63,8 GB · Kingston DataTraveler")},
            {exfat, "fact.Status", QStringLiteral("Nicht eingebunden")},
            {exfat, "fact.Partitionstabelle", QStringLiteral("Master Boot Record (MBR)")},
            {exfat, "mountButton", QStringLiteral("Einbinden")},
            {disk, "detailTitle", QStringLiteral("Kingston DataTraveler")},
            {disk, "detailSubtitle", QStringLiteral("64 GB · USB")},
            {disk, "fact.Gerät", QStringLiteral("sdc")},
            {disk, "fact.Anschluss", QStringLiteral("USB")},
            {disk, "fact.Partitionstabelle", QStringLiteral("Master Boot Record (MBR)")},
            {disk, "fact.Partitionen", QStringLiteral("FOTOS (exFAT)")},
            {disk, "ejectButton", QStringLiteral("Auswerfen")},
        };
        // The row title joins selection and object name, as in "sdb1 detailTitle". Both parts are
        // needed, since the same object name occurs for several selections.
        for (const auto& row : rows)
            QTest::addRow("%s %s", qPrintable(row.selection), row.objectName) << row.selection
                                                                             << QString::fromUtf8(row.objectName)
                                                                             << row.text;
    }

    // Runs once per data row, with a freshly opened window, so no selection carries over from the
    // row before.
    void detailTexts()
    {
        QFETCH(QString, selection);
        QFETCH(QString, objectName);
        QFETCH(QString, text);
        open(WindowFixture::twoSticks());
        select(selection);
        QWidget* page = named(window(), QStringLiteral("detailPage"));
        QVERIFY(page);
        // Searched within the detail page and not in the whole window, so a widget of the same
        // name elsewhere cannot satisfy the check.
        QWidget* widget = named(page, objectName);
        QVERIFY2(widget, qPrintable(objectName));
        QVERIFY(widget->isVisibleTo(window()));
        // The table mixes labels and buttons, which have no common text() to call. A widget of any
        // other kind is a mistake in the table and fails.
        if (auto* label = qobject_cast<QLabel*>(widget))
            QCOMPARE(label->text(), text);
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            QCOMPARE(button->text(), text);
        else
            QFAIL("neither label nor button");
        // A label is exempt because a screen reader can read its text; the other widgets in the
        // table must carry an accessible name.
        QVERIFY(!widget->accessibleName().isEmpty() || qobject_cast<QLabel*>(widget));
    }

    void windowTexts()
    {
        open(WindowFixture::twoSticks());
        QCOMPARE(window()->windowTitle(), QStringLiteral("Brelvaro"));
        // The size a new window opens with; tests that want the minimum size resize it themselves.
        QCOMPARE(window()->size(), QSize(900, 600));
        QCOMPARE(window()->minimumSize(), QSize(760, 480));
        auto* main = fixture->window.get();
        QCOMPARE(main->logAction()->text(), QStringLiteral("Protokoll"));
        QCOMPARE(main->logAction()->toolTip(), QStringLiteral("Protokoll ein- oder ausblenden"));
        QCOMPARE(main->refreshAction()->text(), QStringLiteral("Aktualisieren"));
        QCOMPARE(main->refreshAction()->toolTip(), QStringLiteral("Laufwerke neu einlesen"));
        QCOMPARE(main->refreshAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+R")));
        QAbstractItemModel* rows = sidebarList()->model();
        const QModelIndex sandisk = rows->index(0, 0);
        // Sizes use decimal units with at most two places and a German comma: 16008609792 / 10^9
        // is 16.0086, shown as 16,01 GB.
        QCOMPARE(sandisk.data().toString(), QStringLiteral("SanDisk Cruzer · 16,01 GB"));
        QCOMPARE(rows->index(0, 0, sandisk).data().toString(), QStringLiteral("Daten"));
        QCOMPARE(rows->index(0, 0, sandisk).data(SidebarModel::subtitleRole).toString(),
                 QStringLiteral("NTFS · 16 GB"));
        // The spoken text joins what a sighted user sees in the row: name, format and size, the
        // badge, and the state of the lock with what a click would do.
        QCOMPARE(rows->index(0, 0, sandisk).data(Qt::AccessibleTextRole).toString(),
                 QStringLiteral("Daten, NTFS · 16 GB, Nur Lesen, Nicht gesperrt – klicken, um Formatieren zu sperren"));
        const QModelIndex kingston = rows->index(1, 0);
        QCOMPARE(rows->rowCount(kingston), 1); // the EFI partition is no volume
        QCOMPARE(rows->index(0, 0, kingston).data().toString(), QStringLiteral("FOTOS"));
        // Every control can be reached and named.
        for (QAbstractButton* button : window()->findChildren<QAbstractButton*>()) {
            // Hidden buttons are passed over, since they cannot be reached at that moment anyway.
            if (!button->isVisibleTo(window()))
                continue;
            // Tests the tab bit of the focus policy, so buttons with strong focus pass as well and
            // those that take focus by click alone fail.
            QVERIFY2(button->focusPolicy() & Qt::TabFocus, qPrintable(button->objectName()));
            QVERIFY2(!button->accessibleName().isEmpty() || !button->text().isEmpty(),
                     qPrintable(button->objectName()));
        }
    }


    // Three starting points for the sheet: one partition, the whole disk reached from a partition,
    // and a disk without a volume. They differ in the proposed name and in whether a partition
    // table can be chosen, which makes sense for a whole disk alone.
    void sheetDefaultsFollowTheRequest_data()
    {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("schemePicker");
        QTest::newRow("named partition") << QStringLiteral("sdb1") << QStringLiteral("formatPartitionButton")
                                         << QStringLiteral("„Daten“ formatieren")
                                         << QStringLiteral("Alle Daten auf dieser Partition (16 GB) werden gelöscht.")
                                         << QStringLiteral("Daten") << false;
        // Although the whole disk is to be formatted, the name of the volume on it is proposed and
        // not the name of the disk.
        QTest::newRow("whole disk from a partition")
            << QStringLiteral("sdb1") << QStringLiteral("formatDiskButton") << QStringLiteral("„SanDisk Cruzer“ formatieren")
            << QStringLiteral("Alle Daten und alle Partitionen auf diesem Laufwerk (16,01 GB) werden gelöscht.")
            << QStringLiteral("Daten") << true;
        // With just an EFI partition there is no volume name to take over, so the fallback name
        // appears.
        QTest::newRow("whole disk without volume")
            << QStringLiteral("sdd") << QStringLiteral("formatDiskButton") << QStringLiteral("„WD Elements“ formatieren")
            << QStringLiteral("Alle Daten und alle Partitionen auf diesem Laufwerk (1 TB) werden gelöscht.")
            << QStringLiteral("Ohne Namen") << true;
    }

    void sheetDefaultsFollowTheRequest()
    {
        QFETCH(QString, selection);
        QFETCH(QString, button);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QString, name);
        QFETCH(bool, schemePicker);
        QList<FakeDisk> disks = WindowFixture::twoSticks();
        // The third disk is attached for all three data rows, though just the last selects it;
        // this keeps the setup the same for them.
        disks.append(FakeDisk{QStringLiteral("sdd"), QStringLiteral("WD"), QStringLiteral("Elements"), 1000204886016,
                              QStringLiteral("GUID_partition_scheme"), QStringLiteral("USB"),
                              {FakeVolume{QStringLiteral("sdd1"), QStringLiteral("EFI"), QStringLiteral("msdos"),
                                          QStringLiteral("EFI"), 209715200, {}}}});
        open(disks);
        auto* sheet = openSheet(selection, button);
        QVERIFY(sheet);
        QVERIFY(sheet->isModal() || sheet->windowModality() == Qt::WindowModal);
        QCOMPARE(named<QLabel>(sheet, QStringLiteral("sheetTitle"))->text(), title);
        QCOMPARE(named<QLabel>(sheet, QStringLiteral("sheetSubtitle"))->text(), subtitle);
        QCOMPARE(named<QLineEdit>(sheet, QStringLiteral("nameField"))->text(), name);
        auto* format = named<QComboBox>(sheet, QStringLiteral("formatPicker"));
        QCOMPARE(format->currentText(), QStringLiteral("NTFS (Windows)"));
        QStringList offered;
        for (int index = 0; index < format->count(); ++index)
            offered.append(format->itemText(index));
        // Compares the whole list, so a format that is added, dropped or moved shows up here.
        QCOMPARE(offered, (QStringList{QStringLiteral("NTFS (Windows)"), QStringLiteral("exFAT (Windows und Mac)"),
                                       QStringLiteral("FAT32 (überall, max. 4 GB pro Datei)")}));
        auto* scheme = named<QComboBox>(sheet, QStringLiteral("schemePicker"));
        // The picker must be missing when a single partition is formatted, so its mere existence
        // is compared with the expected value. The check of its text then runs for whole disks
        // alone.
        QCOMPARE(scheme != nullptr, schemePicker);
        if (scheme)
            QCOMPARE(scheme->currentText(), QStringLiteral("GUID (GPT) – moderne Rechner"));
        // Both notices exist from the start and stay hidden until there is a reason for them, so
        // named() has to find them here.
        QVERIFY(!named(sheet, QStringLiteral("nameHint"))->isVisible());
        QVERIFY(!named(sheet, QStringLiteral("readOnlyWarning"))->isVisible());
    }

    // The hint previews the name as it will be stored, and shows up when that differs from what
    // was typed. It has to follow changes of the name as well as of the format.
    void sheetHintShowsTheNameAsWritten()
    {
        open(WindowFixture::twoSticks());
        auto* sheet = openSheet(QStringLiteral("sdb1"), QStringLiteral("formatDiskButton"));
        QVERIFY(sheet);
        auto* name = named<QLineEdit>(sheet, QStringLiteral("nameField"));
        auto* hint = named<QLabel>(sheet, QStringLiteral("nameHint"));
        name->clear();
        // The slash is not permitted in the name and drops out, giving Daten2024.
        QTest::keyClicks(name, QStringLiteral("Daten/2024"));
        QVERIFY(hint->isVisible());
        QCOMPARE(hint->text(),
                 QStringLiteral("Der Name wird als „Daten2024“ gespeichert (Vorgabe des Formats, max. 32 Zeichen)."));
        auto* format = named<QComboBox>(sheet, QStringLiteral("formatPicker"));
        // The name field is not touched here. The format change alone must update the hint, which
        // now shows capitals and the limit of 11 characters.
        format->setCurrentIndex(format->findData(int(brelvaro::model::FSChoice::fat32)));
        QCOMPARE(hint->text(),
                 QStringLiteral("Der Name wird als „DATEN2024“ gespeichert (Vorgabe des Formats, max. 11 Zeichen)."));
        // Twelve letters, one above the FAT32 limit, so the last S is cut off: URLAUBSFOTOS
        // becomes URLAUBSFOTO.
        name->setText(QStringLiteral("Urlaubsfotos"));
        QCOMPARE(hint->text(),
                 QStringLiteral("Der Name wird als „URLAUBSFOTO“ gespeichert (Vorgabe des Formats, max. 11 Zeichen)."));
        saveScreenshot(sheet, QStringLiteral("format-sheet"));
        // Spaces around the name are no reason for a hint: once the format is NTFS again, it must
        // vanish.
        name->setText(QStringLiteral("  Daten "));
        format->setCurrentIndex(format->findData(int(brelvaro::model::FSChoice::ntfs)));
        QVERIFY(!hint->isVisible());
    }

    // The warning depends on two things, the stored driver choice and the chosen format. NTFS is
    // preselected, so it is visible as soon as the sheet opens, and switching to exFAT takes it
    // away.
    void sheetWarnsThatNtfsStaysReadOnlyWithTheSystemDriver()
    {
        fixture->preferences.storedBackend = QStringLiteral("system");
        open(WindowFixture::twoSticks());
        auto* sheet = openSheet(QStringLiteral("sdb1"), QStringLiteral("formatPartitionButton"));
        QVERIFY(sheet);
        auto* warning = named<QLabel>(sheet, QStringLiteral("readOnlyWarning"));
        QVERIFY(warning->isVisible());
        QCOMPARE(warning->text(), QStringLiteral("In den Einstellungen ist „System-Treiber (nur Lesen)“ gewählt: Das "
                                                 "NTFS-Laufwerk ist nach dem Formatieren auf diesem Rechner nur lesbar."));
        auto* format = named<QComboBox>(sheet, QStringLiteral("formatPicker"));
        format->setCurrentIndex(format->findData(int(brelvaro::model::FSChoice::exfat)));
        QVERIFY(!warning->isVisible());
    }

    // Leaving the sheet by keyboard must have no effect on the disk. This is shown by the number
    // of commands, which has to be the same before and after.
    void escapeClosesTheSheetWithoutFormatting()
    {
        open(WindowFixture::twoSticks());
        auto* sheet = openSheet(QStringLiteral("sdb1"), QStringLiteral("formatDiskButton"));
        QVERIFY(sheet);
        const int calls = int(fixture->runner.calls().size());
        // The sheet may be deleted when it closes. QPointer then turns null, while a plain pointer
        // would dangle in the wait below, which accepts a hidden sheet as well as a deleted one.
        QPointer<QWidget> guard(sheet);
        QTest::keyClick(named(sheet, QStringLiteral("nameField")), Qt::Key_Escape);
        QVERIFY(WindowFixture::waitUntil([&] { return !guard || !guard->isVisible(); }));
        // Gives a wrongly started action time to show itself before the calls are counted.
        QVERIFY(fixture->settle());
        QCOMPARE(fixture->store->busyText(), std::nullopt);
        QCOMPARE(int(fixture->runner.calls().size()), calls);
    }

    void confirmingTheSheetStartsTheFormat()
    {
        open(WindowFixture::twoSticks());
        auto* sheet = openSheet(QStringLiteral("sdb1"), QStringLiteral("formatPartitionButton"));
        QVERIFY(sheet);
        QPointer<QWidget> guard(sheet);
        named<QPushButton>(sheet, QStringLiteral("sheetFormatButton"))->click();
        // The text names the volume and the chosen format, and must stand as soon as click()
        // returns.
        QCOMPARE(fixture->store->busyText().value_or(QString()),
                 QStringLiteral("„Daten“ wird formatiert (NTFS (Windows)) …"));
        // Here the sheet has to be really deleted and not just hidden, so a sheet left over after
        // formatting fails the test.
        QVERIFY(WindowFixture::waitUntil([&] { return !guard; }));
        QVERIFY(fixture->settle());
    }

    // The dialog needs no confirmation: a change reaches the store and the preferences with the
    // click itself.
    void settingsTakeEffectAtOnce()
    {
        open(WindowFixture::twoSticks());
        // Returns while the dialog is still open, so the test can go on and work in it.
        fixture->window->openSettings();
        auto* settings = named<brelvaro::ui::SettingsDialog>(window(), QStringLiteral("settingsDialog"));
        QVERIFY(settings);
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        auto* backend = named<QComboBox>(settings, QStringLiteral("backendPicker"));
        QCOMPARE(backend->itemText(0), QStringLiteral("Brelvaro-Treiber (Lesen und Schreiben)"));
        QCOMPARE(backend->itemText(1), QStringLiteral("System-Treiber (nur Lesen)"));
        QCOMPARE(named<QLabel>(settings, QStringLiteral("backendNote"))->text(),
                 QStringLiteral("Mit dem Brelvaro-Treiber bindet Brelvaro NTFS-Laufwerke schreibbar ein. Der Treiber "
                                "ist neu: Für Laufwerke mit unersetzlichen Daten kannst du „System-Treiber (nur "
                                "Lesen)“ wählen."));
        saveScreenshot(settings, QStringLiteral("settings"));
        auto* images = named<QCheckBox>(settings, QStringLiteral("showImagesToggle"));
        QCOMPARE(images->text(), QStringLiteral("Disk-Images anzeigen"));
        images->click();
        // Store and preferences are checked separately, because the first drives the sidebar now
        // and the second keeps the choice for the next start.
        QVERIFY(fixture->store->showImages());
        QVERIFY(fixture->preferences.storedShowImages);
        // The switch changes which disks are listed and may set off a refresh, which has to end
        // before the fixture goes.
        QVERIFY(fixture->settle());
    }


    // Walks one window through several states. The lock is stored before open(), so the second
    // disk is locked from the first refresh on and no click is needed.
    void screenshotsAtTheMinimumSize()
    {
        fixture->preferences.storedLockedDisks = {kingstonKey};
        open(WindowFixture::twoSticks());
        window()->resize(window()->minimumSize());
        select(QStringLiteral("sdb1"));
        // The picture is taken once the card is there; right after the selection the old page
        // could still be showing.
        QVERIFY(WindowFixture::waitUntil([&] { return named(window(), QStringLiteral("ntfsCard")) != nullptr; }));
        saveScreenshot(window(), QStringLiteral("ntfs-read-only"));
        select(QStringLiteral("sdc2"));
        QVERIFY(WindowFixture::waitUntil([&] { return named(window(), QStringLiteral("lockedBadge")) != nullptr; }));
        saveScreenshot(window(), QStringLiteral("locked-disk"));
        window()->resize(900, 600);
        saveScreenshot(window(), QStringLiteral("two-disks"));
        // An ampersand in a text without a space points to a shortcut marker that is being shown
        // literally: "&Prüfen" fails, while "Lesen & Schreiben" passes as ordinary text.
        for (const QString& text : visibleTexts(window()))
            QVERIFY2(!text.contains(u'&') || text.contains(u' '), qPrintable(text));
    }
};

// Provides main() with a QApplication, which the widgets need before they are created.
QTEST_MAIN(WindowTest)
#include "WindowTest.moc"
