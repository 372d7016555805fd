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

#include "WindowFixture.h"
#include "app/ui/AlertDialog.h"
#include "app/ui/FormatSheet.h"
#include "app/ui/SettingsDialog.h"
#include "app/ui/LogPane.h"
#include "app/ui/SidebarDelegate.h"
#include "app/ui/SidebarModel.h"

using brelvaro::model::ActionContext;
using brelvaro::ui::SidebarDelegate;
using brelvaro::ui::SidebarModel;

namespace {

const QString kingstonKey = QStringLiteral("Kingston DataTraveler|64000000000|");

template<typename T = QWidget>
T* named(QWidget* root, const QString& name)
{
    return root->findChild<T*>(name);
}

QStringList visibleTexts(QWidget* root)
{
    QStringList texts;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->isVisibleTo(root) && !label->text().isEmpty())
            texts.append(label->text());
    }
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (button->isVisibleTo(root) && !button->text().isEmpty())
            texts.append(button->text());
    }
    return texts;
}

// Types text key by key, as a keyboard with any layout would; what no key
// gives (an invisible mark) is pasted.
void typeInto(QLineEdit* field, const QString& text)
{
    for (char32_t c : text.toUcs4()) {
        const QString character = QString::fromUcs4(&c, 1);
        if (character.at(0).isPrint() || QChar::isPrint(c))
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, character, Qt::NoModifier);
        else
            field->insert(character);
    }
}

// Texts that do not fit the room their layout gave them, or that lie on top
// of each other: every visible label and button of root, as laid out now.
QStringList crampedTexts(QWidget* root)
{
    QList<QWidget*> texts;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->isVisibleTo(root) && !label->text().isEmpty())
            texts.append(label);
    }
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (button->isVisibleTo(root) && !button->text().isEmpty())
            texts.append(button);
    }
    QStringList found;
    const auto textOf = [](QWidget* widget) {
        if (auto* label = qobject_cast<QLabel*>(widget))
            return label->text();
        return static_cast<QAbstractButton*>(widget)->text();
    };
    for (QWidget* widget : texts) {
        auto* label = qobject_cast<QLabel*>(widget);
        const int needed = label && label->wordWrap() ? label->heightForWidth(label->width())
                                                      : widget->minimumSizeHint().height();
        if (widget->height() < needed)
            found.append(QStringLiteral("too low (%1 < %2): ").arg(widget->height()).arg(needed) + textOf(widget));
        if (!(label && label->wordWrap()) && widget->width() < widget->sizeHint().width())
            found.append(QStringLiteral("too narrow (%1 < %2): ").arg(widget->width()).arg(widget->sizeHint().width()) +
                         textOf(widget));
    }
    // What of a widget can be seen: its rectangle clipped by every parent
    // up to root (a scroll area's viewport hides what is scrolled away).
    const auto seen = [root](QWidget* widget) {
        QRect rect(widget->mapTo(root, QPoint(0, 0)), widget->size());
        for (QWidget* parent = widget->parentWidget(); parent && parent != root; parent = parent->parentWidget())
            rect &= QRect(parent->mapTo(root, QPoint(0, 0)), parent->size());
        return rect;
    };
    for (int first = 0; first < texts.size(); ++first) {
        const QRect one = seen(texts[first]);
        for (int second = first + 1; second < texts.size(); ++second) {
            if (texts[first]->isAncestorOf(texts[second]) || texts[second]->isAncestorOf(texts[first]))
                continue;
            const QRect other = seen(texts[second]);
            if (one.intersects(other))
                found.append(QStringLiteral("overlapping: ") + textOf(texts[first]) + QStringLiteral(" / ") +
                             textOf(texts[second]));
        }
    }
    return found;
}

} // namespace

class WindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WindowFixture> fixture;

    void open(const QList<FakeDisk>& disks)
    {
        fixture->attach(disks);
        fixture->open();
        QVERIFY(QTest::qWaitForWindowExposed(fixture->window.get()));
    }

    QWidget* window() const { return fixture->window.get(); }
    QTreeView* sidebarList() const { return named<QTreeView>(window(), QStringLiteral("sidebarList")); }

    void select(const QString& id)
    {
        fixture->store->setSelection(id);
        QApplication::processEvents();
        QApplication::processEvents();
    }

    void clickLockOf(const QString& id)
    {
        QTreeView* list = sidebarList();
        const auto* rows = static_cast<SidebarModel*>(list->model());
        const QRect row = list->visualRect(rows->indexOf(id));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, SidebarDelegate::lockRect(row).center());
        QApplication::processEvents();
    }

    QMessageBox* waitForConfirmation() const
    {
        QMessageBox* box = nullptr;
        WindowFixture::waitUntil([&] {
            box = named<QMessageBox>(window(), QStringLiteral("unlockConfirmation"));
            return box && box->isVisible();
        });
        return box;
    }

    // Every state shot is also checked: no text cut off or lying on another.
    void saveScreenshot(QWidget* widget, const QString& name)
    {
        QApplication::processEvents();
        const QStringList cramped = crampedTexts(widget);
        QVERIFY2(cramped.isEmpty(), qPrintable(name + u' ' + cramped.join(u'\n')));
        const QString folder = qEnvironmentVariable("BRELVARO_SCREENSHOTS");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        QApplication::processEvents();
        QVERIFY(widget->grab().save(folder + u'/' + name + QStringLiteral(".png")));
    }

private slots:
    void init()
    {
        fixture = std::make_unique<WindowFixture>();
    }

    void cleanup()
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top != window() && top->isVisible())
                top->close();
        }
        fixture.reset();
    }

    void sidebarRowsKeepTheModelRules()
    {
        open(WindowFixture::twoSticks());
        QAbstractItemModelTester tester(sidebarList()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        fixture->store->refresh();
        QVERIFY(fixture->settle());
    }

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
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(header).center());
        QApplication::processEvents();
        QCOMPARE(fixture->store->selection().value_or(QString()), QStringLiteral("sdd"));
        QVERIFY(WindowFixture::waitUntil([&] { return named(window(), QStringLiteral("diskDetail")) != nullptr; }));
        QCOMPARE(named<QLabel>(window(), QStringLiteral("fact.Partitionen"))->text(), QString());
        QVERIFY(named(window(), QStringLiteral("formatDiskButton")));
        QVERIFY(!named(window(), QStringLiteral("formatPartitionButton")));
        window()->resize(window()->minimumSize());
        saveScreenshot(window(), QStringLiteral("efi-only-disk"));
    }

    void lockToggleLocksAtOnceAndUnlocksOnlyWhenConfirmed()
    {
        open(WindowFixture::twoSticks());
        select(QStringLiteral("sdc2"));
        QVERIFY(!named(window(), QStringLiteral("lockedBadge")));
        clickLockOf(QStringLiteral("sdc2"));
        QVERIFY(fixture->store->lockedKeys().contains(kingstonKey));
        QCOMPARE(fixture->preferences.storedLockedDisks, QStringList{kingstonKey});
        QVERIFY(WindowFixture::waitUntil([&] { return named(window(), QStringLiteral("lockedBadge")) != nullptr; }));
        QVERIFY(!named<QPushButton>(window(), QStringLiteral("formatDiskButton"))->isEnabled());
        QVERIFY(!named<QPushButton>(window(), QStringLiteral("formatPartitionButton"))->isEnabled());
        QCOMPARE(named<QLabel>(window(), QStringLiteral("formatText"))->text(),
                 QStringLiteral("Gesperrt. Klicke links auf das Schloss, um dieses Laufwerk wieder freizugeben."));

        clickLockOf(QStringLiteral("sdc2"));
        QMessageBox* box = waitForConfirmation();
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Sperre von „Kingston DataTraveler“ aufheben?"));
        QCOMPARE(box->informativeText(), QStringLiteral("Danach kann das Laufwerk wieder formatiert werden."));
        saveScreenshot(box, QStringLiteral("unlock-confirmation"));
        named<QPushButton>(box, QStringLiteral("unlockCancelButton"))->click();
        QApplication::processEvents();
        QVERIFY(fixture->store->lockedKeys().contains(kingstonKey));

        clickLockOf(QStringLiteral("sdc2"));
        box = waitForConfirmation();
        QVERIFY(box);
        named<QPushButton>(box, QStringLiteral("unlockButton"))->click();
        QApplication::processEvents();
        QVERIFY(!fixture->store->lockedKeys().contains(kingstonKey));
        QVERIFY(WindowFixture::waitUntil([&] { return named(window(), QStringLiteral("lockedBadge")) == nullptr; }));
    }

    void spaceKeyWorksTheLockToggle()
    {
        open(WindowFixture::twoSticks());
        select(QStringLiteral("sdb1"));
        sidebarList()->setFocus();
        QTest::keyClick(sidebarList(), Qt::Key_Space);
        QVERIFY(fixture->store->lockedKeys().contains(QStringLiteral("SanDisk Cruzer|16008609792|")));
    }

    void busyStateDisablesEveryActionButLogStillToggles()
    {
        open(WindowFixture::twoSticks());
        select(QStringLiteral("sdb1"));
        QSemaphore release;
        fixture->store->perform(QStringLiteral("„Daten“ wird geprüft …"), [&release](const ActionContext&) {
            release.acquire();
            return std::optional<QString>();
        });
        QVERIFY(WindowFixture::waitUntil([&] {
            return named(window(), QStringLiteral("busyIndicator"))->isVisible()
                && !named<QPushButton>(window(), QStringLiteral("ejectButton"))->isEnabled();
        }));
        QCOMPARE(named<QLabel>(window(), QStringLiteral("busyText"))->text(), QStringLiteral("„Daten“ wird geprüft …"));
        const QList<QPushButton*> buttons =
            named(window(), QStringLiteral("detailPage"))->findChildren<QPushButton*>();
        QVERIFY(buttons.size() >= 6);
        for (QPushButton* button : buttons)
            QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
        auto* logButton = named<QToolButton>(window(), QStringLiteral("logActionButton"));
        QVERIFY(logButton->isEnabled());
        QTest::mouseClick(logButton, Qt::LeftButton);
        QVERIFY(named(window(), QStringLiteral("logPane"))->isVisible());
        QCOMPARE(named<QPlainTextEdit>(window(), QStringLiteral("logText"))->toPlainText(),
                 QStringLiteral("Noch keine Einträge."));
        window()->resize(window()->minimumSize());
        saveScreenshot(window(), QStringLiteral("busy"));
        QTest::mouseClick(logButton, Qt::LeftButton);
        QVERIFY(!named(window(), QStringLiteral("logPane"))->isVisible());
        release.release();
        QVERIFY(fixture->settle());
        QVERIFY(!named(window(), QStringLiteral("busyIndicator"))->isVisible());
        QVERIFY(named<QPushButton>(window(), QStringLiteral("ejectButton"))->isEnabled());
    }

    void systemBackendDisablesWritableMountAndPointsToTheSettings()
    {
        fixture->preferences.storedBackend = QStringLiteral("system");
        open(WindowFixture::twoSticks());
        select(QStringLiteral("sdb1"));
        QVERIFY(WindowFixture::waitUntil([&] { return named(window(), QStringLiteral("ntfsCard")) != nullptr; }));
        QVERIFY(!named<QPushButton>(window(), QStringLiteral("mountWritableButton"))->isEnabled());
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
        QCOMPARE(fixture->opener.opened, QStringList{QStringLiteral("/media/user/Daten")});
        const int before = fixture->runner.calls().size();
        named<QPushButton>(window(), QStringLiteral("mountWritableButton"))->click();
        QCOMPARE(fixture->store->busyText().value_or(QString()),
                 QStringLiteral("„Daten“ wird schreibbar eingebunden …"));
        QVERIFY(fixture->settle());
        QVERIFY(fixture->runner.calls().size() > before);
    }

    void alertShowsTheMessageAndOkClearsIt()
    {
        open(WindowFixture::twoSticks());
        select(QStringLiteral("sdb1"));
        QString report = QStringLiteral("Die Prüfung von „Daten“ hat Fehler gefunden (nichts wurde verändert):\n\n");
        for (int line = 0; line < 60; ++line)
            report += QStringLiteral("FEHLER: Datensatz %1 verweist auf einen freien Cluster.\n").arg(100 + line);
        fixture->store->setErrorText(report);
        auto* alert = named<brelvaro::ui::AlertDialog>(window(), QStringLiteral("alert"));
        QVERIFY(WindowFixture::waitUntil([&] { return alert->isVisible(); }));
        QCOMPARE(alert->windowTitle(), QStringLiteral("Hinweis"));
        QCOMPARE(alert->message(), report);
        QVERIFY(alert->height() <= 460);
        QVERIFY(named<QScrollArea>(alert, QStringLiteral("alertScroll"))->verticalScrollBar()->maximum() > 0);
        saveScreenshot(alert, QStringLiteral("alert"));
        QTest::mouseClick(named<QPushButton>(alert, QStringLiteral("alertOkButton")), Qt::LeftButton);
        QVERIFY(WindowFixture::waitUntil([&] { return !alert->isVisible(); }));
        QCOMPARE(fixture->store->errorText(), std::nullopt);
    }

    void ctrlRRefreshes()
    {
        open(WindowFixture::twoSticks());
        const int before = fixture->listings();
        window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window()));
        QTest::keyClick(window(), Qt::Key_R, Qt::ControlModifier);
        QVERIFY(fixture->settle());
        QCOMPARE(fixture->listings(), before + 1);
    }

    void detailTexts_data()
    {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<QString>("text");
        const QString ntfs = QStringLiteral("sdb1");
        const QString exfat = QStringLiteral("sdc2");
        const QString disk = QStringLiteral("sdc");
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
        for (const auto& row : rows)
            QTest::addRow("%s %s", qPrintable(row.selection), row.objectName) << row.selection
                                                                             << QString::fromUtf8(row.objectName)
                                                                             << row.text;
    }

    void detailTexts()
    {
        QFETCH(QString, selection);
        QFETCH(QString, objectName);
        QFETCH(QString, text);
        open(WindowFixture::twoSticks());
        select(selection);
        QWidget* page = named(window(), QStringLiteral("detailPage"));
        QVERIFY(page);
        QWidget* widget = named(page, objectName);
        QVERIFY2(widget, qPrintable(objectName));
        QVERIFY(widget->isVisibleTo(window()));
        if (auto* label = qobject_cast<QLabel*>(widget))
            QCOMPARE(label->text(), text);
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            QCOMPARE(button->text(), text);
        else
            QFAIL("neither label nor button");
        QVERIFY(!widget->accessibleName().isEmpty() || qobject_cast<QLabel*>(widget));
    }

    void windowTexts()
    {
        open(WindowFixture::twoSticks());
        QCOMPARE(window()->windowTitle(), QStringLiteral("Brelvaro"));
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
        QCOMPARE(sandisk.data().toString(), QStringLiteral("SanDisk Cruzer · 16,01 GB"));
        QCOMPARE(rows->index(0, 0, sandisk).data().toString(), QStringLiteral("Daten"));
        QCOMPARE(rows->index(0, 0, sandisk).data(SidebarModel::subtitleRole).toString(),
                 QStringLiteral("NTFS · 16 GB"));
        QCOMPARE(rows->index(0, 0, sandisk).data(Qt::AccessibleTextRole).toString(),
                 QStringLiteral("Daten, NTFS · 16 GB, Nur Lesen, Nicht gesperrt – klicken, um Formatieren zu sperren"));
        const QModelIndex kingston = rows->index(1, 0);
        QCOMPARE(rows->rowCount(kingston), 1); // the EFI partition is no volume
        QCOMPARE(rows->index(0, 0, kingston).data().toString(), QStringLiteral("FOTOS"));
        // Every control can be reached and named.
        for (QAbstractButton* button : window()->findChildren<QAbstractButton*>()) {
            if (!button->isVisibleTo(window()))
                continue;
            QVERIFY2(button->focusPolicy() & Qt::TabFocus, qPrintable(button->objectName()));
            QVERIFY2(!button->accessibleName().isEmpty() || !button->text().isEmpty(),
                     qPrintable(button->objectName()));
        }
    }


    brelvaro::ui::FormatSheet* openSheet(const QString& selection, const QString& button)
    {
        select(selection);
        named<QPushButton>(window(), button)->click();
        brelvaro::ui::FormatSheet* sheet = nullptr;
        WindowFixture::waitUntil([&] {
            sheet = named<brelvaro::ui::FormatSheet>(window(), QStringLiteral("formatSheet"));
            return sheet && sheet->isVisible();
        });
        return sheet;
    }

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
        QTest::newRow("whole disk from a partition")
            << QStringLiteral("sdb1") << QStringLiteral("formatDiskButton") << QStringLiteral("„SanDisk Cruzer“ formatieren")
            << QStringLiteral("Alle Daten und alle Partitionen auf diesem Laufwerk (16,01 GB) werden gelöscht.")
            << QStringLiteral("Daten") << true;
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
        QCOMPARE(offered, (QStringList{QStringLiteral("NTFS (Windows)"), QStringLiteral("exFAT (Windows und Mac)"),
                                       QStringLiteral("FAT32 (überall, max. 4 GB pro Datei)")}));
        auto* scheme = named<QComboBox>(sheet, QStringLiteral("schemePicker"));
        QCOMPARE(scheme != nullptr, schemePicker);
        if (scheme)
            QCOMPARE(scheme->currentText(), QStringLiteral("GUID (GPT) – moderne Rechner"));
        QVERIFY(!named(sheet, QStringLiteral("nameHint"))->isVisible());
        QVERIFY(!named(sheet, QStringLiteral("readOnlyWarning"))->isVisible());
    }

    void sheetHintShowsTheNameAsWritten()
    {
        open(WindowFixture::twoSticks());
        auto* sheet = openSheet(QStringLiteral("sdb1"), QStringLiteral("formatDiskButton"));
        QVERIFY(sheet);
        auto* name = named<QLineEdit>(sheet, QStringLiteral("nameField"));
        auto* hint = named<QLabel>(sheet, QStringLiteral("nameHint"));
        name->clear();
        QTest::keyClicks(name, QStringLiteral("Daten/2024"));
        QVERIFY(hint->isVisible());
        QCOMPARE(hint->text(),
                 QStringLiteral("Der Name wird als „Daten2024“ gespeichert (Vorgabe des Formats, max. 32 Zeichen)."));
        auto* format = named<QComboBox>(sheet, QStringLiteral("formatPicker"));
        format->setCurrentIndex(format->findData(int(brelvaro::model::FSChoice::fat32)));
        QCOMPARE(hint->text(),
                 QStringLiteral("Der Name wird als „DATEN2024“ gespeichert (Vorgabe des Formats, max. 11 Zeichen)."));
        name->setText(QStringLiteral("Urlaubsfotos"));
        QCOMPARE(hint->text(),
                 QStringLiteral("Der Name wird als „URLAUBSFOTO“ gespeichert (Vorgabe des Formats, max. 11 Zeichen)."));
        saveScreenshot(sheet, QStringLiteral("format-sheet"));
        name->setText(QStringLiteral("  Daten "));
        format->setCurrentIndex(format->findData(int(brelvaro::model::FSChoice::ntfs)));
        QVERIFY(!hint->isVisible());
    }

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

    void escapeClosesTheSheetWithoutFormatting()
    {
        open(WindowFixture::twoSticks());
        auto* sheet = openSheet(QStringLiteral("sdb1"), QStringLiteral("formatDiskButton"));
        QVERIFY(sheet);
        const int calls = int(fixture->runner.calls().size());
        QPointer<QWidget> guard(sheet);
        QTest::keyClick(named(sheet, QStringLiteral("nameField")), Qt::Key_Escape);
        QVERIFY(WindowFixture::waitUntil([&] { return !guard || !guard->isVisible(); }));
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
        QCOMPARE(fixture->store->busyText().value_or(QString()),
                 QStringLiteral("„Daten“ wird formatiert (NTFS (Windows)) …"));
        QVERIFY(WindowFixture::waitUntil([&] { return !guard; }));
        QVERIFY(fixture->settle());
    }

    void settingsTakeEffectAtOnce()
    {
        open(WindowFixture::twoSticks());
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
        QVERIFY(fixture->store->showImages());
        QVERIFY(fixture->preferences.storedShowImages);
        QVERIFY(fixture->settle());
    }

    void anyNameShowsWhatWillBeWritten_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("written");
        QTest::addColumn<int>("limit"); // 0: no hint, the name is written as typed
        const int ntfs = int(brelvaro::model::FSChoice::ntfs);
        const int exfat = int(brelvaro::model::FSChoice::exfat);
        const int fat32 = int(brelvaro::model::FSChoice::fat32);
        QTest::newRow("nothing") << QString() << exfat << QStringLiteral("Ohne Namen") << 11;
        QTest::newRow("only blanks") << QStringLiteral("   ") << ntfs << QStringLiteral("Ohne Namen") << 32;
        QTest::newRow("blanks around") << QStringLiteral("  Daten ") << exfat << QStringLiteral("Daten") << 0;
        QTest::newRow("forbidden marks") << QStringLiteral("Fotos: <neu>?") << exfat << QStringLiteral("Fotos neu")
                                         << 11;
        QTest::newRow("backslash and cut") << QStringLiteral("Ordner\\Dateien") << exfat
                                           << QStringLiteral("OrdnerDatei") << 11;
        QTest::newRow("too long") << QStringLiteral("Ein sehr langer Name für ein großes Laufwerk") << ntfs
                                  << QStringLiteral("Ein sehr langer Name für ein gro") << 32;
        QTest::newRow("umlauts and emoji") << QStringLiteral("Grüne Äpfel 😀") << ntfs
                                           << QStringLiteral("Grüne Äpfel 😀") << 0;
        QTest::newRow("FAT32 accent") << QStringLiteral("Café 2024") << fat32 << QStringLiteral("CAF 2024") << 11;
        QTest::newRow("FAT32 nothing left") << QStringLiteral("äöü") << fat32 << QStringLiteral("OHNE NAME") << 11;
        QTest::newRow("invisible mark") << QStringLiteral("Null\u200BBreite") << ntfs << QStringLiteral("NullBreite")
                                        << 32;
    }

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
        format->setCurrentIndex(format->findData(choice));
        auto* name = named<QLineEdit>(sheet, QStringLiteral("nameField"));
        name->clear();
        typeInto(name, typed);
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
        QCOMPARE(fixture->store->busyText().value_or(QString()),
                 QStringLiteral("„") + written + QStringLiteral("“ wird formatiert (") + format->currentText() +
                     QStringLiteral(") …"));
        QVERIFY(WindowFixture::waitUntil([&] { return !guard; }));
        QVERIFY(fixture->settle());
    }

    void formatRefusedForALockedDiskOpensTheAlertAndRunsNothing()
    {
        open(WindowFixture::twoSticks());
        auto* sheet = openSheet(QStringLiteral("sdc2"), QStringLiteral("formatPartitionButton"));
        QVERIFY(sheet);
        // Locked while the sheet was open (the menu, another window).
        fixture->store->lock(*fixture->store->disk(QStringLiteral("sdc")));
        const int calls = int(fixture->runner.calls().size());
        const int adminCalls = int(fixture->admin.calls().size());
        named<QPushButton>(sheet, QStringLiteral("sheetFormatButton"))->click();
        auto* alert = named<brelvaro::ui::AlertDialog>(window(), QStringLiteral("alert"));
        QVERIFY(WindowFixture::waitUntil([&] { return alert->isVisible(); }));
        QCOMPARE(alert->windowTitle(), QStringLiteral("Hinweis"));
        QVERIFY2(alert->message().contains(QStringLiteral("ist gegen Formatieren gesperrt")),
                 qPrintable(alert->message()));
        QVERIFY(fixture->settle());
        QCOMPARE(int(fixture->runner.calls().size()), calls);
        QCOMPARE(int(fixture->admin.calls().size()), adminCalls);
        QCOMPARE(fixture->store->busyText(), std::nullopt);
        QCOMPARE(fixture->store->selection().value_or(QString()), QStringLiteral("sdc2"));
        QTest::mouseClick(named<QPushButton>(alert, QStringLiteral("alertOkButton")), Qt::LeftButton);
        QVERIFY(WindowFixture::waitUntil([&] { return !alert->isVisible(); }));
    }

    void formatRefusedByTheToolOpensTheAlertAndGoesNoFurther()
    {
        // The tool refuses the erase, also when asked again with administrator rights.
        const QByteArray refusal("Fehler: sdc2 wird noch von einem Programm benutzt.\n");
        const QString erase = QStringLiteral("eraseVolume 'ExFAT' 'BRELVARO' sdc2 --expect-key '") + kingstonKey +
                              u'\'';
        fixture->runner.reply(QStringLiteral("/bin/sh -c '/usr/bin/brelvaro-diskutil' ") + erase, {1, refusal});
        fixture->admin.reply(QStringLiteral("brelvaro-diskutil eraseVolume ExFAT BRELVARO sdc2 --expect-key ") +
                                 kingstonKey,
                             {brelvaro::platform::AdminResult::Access::granted, {1, refusal}});
        open(WindowFixture::twoSticks());
        const int calls = int(fixture->runner.calls().size());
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
        QVERIFY2(alert->message().contains(QString::fromUtf8(refusal.trimmed())), qPrintable(alert->message()));
        // Nothing after the refused erase: no hand-off, no mount.
        for (const auto& call : fixture->runner.calls().mid(calls)) {
            QVERIFY2(!call.line().contains(QStringLiteral("handoff")) && !call.line().contains(QStringLiteral(" mount ")),
                     qPrintable(call.line()));
        }
        for (const QStringList& argv : fixture->admin.calls())
            QVERIFY2(!argv.contains(QStringLiteral("handoff")) && !argv.contains(QStringLiteral("mount")),
                     qPrintable(argv.join(u' ')));
        QCOMPARE(fixture->container.files, filesBefore);
        QCOMPARE(fixture->store->partition(QStringLiteral("sdc2"))->name, QStringLiteral("FOTOS"));
        QCOMPARE(fixture->store->selection().value_or(QString()), QStringLiteral("sdc2"));
        QTest::mouseClick(named<QPushButton>(alert, QStringLiteral("alertOkButton")), Qt::LeftButton);
        QVERIFY(WindowFixture::waitUntil([&] { return !alert->isVisible(); }));
        QCOMPARE(fixture->store->errorText(), std::nullopt);
    }

    void clicksWhileBusyAreIgnored()
    {
        open(WindowFixture::twoSticks());
        select(QStringLiteral("sdb1"));
        QSemaphore release;
        fixture->store->perform(QStringLiteral("„Daten“ wird geprüft …"), [&release](const ActionContext&) {
            release.acquire();
            return std::optional<QString>();
        });
        QVERIFY(WindowFixture::waitUntil(
            [&] { return !named<QPushButton>(window(), QStringLiteral("ejectButton"))->isEnabled(); }));
        const int calls = int(fixture->runner.calls().size());
        for (const char* name : {"checkButton", "mountWritableButton", "showButton", "unmountButton", "ejectButton",
                                 "formatDiskButton", "formatPartitionButton"}) {
            auto* button = named<QPushButton>(window(), QString::fromUtf8(name));
            QVERIFY2(button, name);
            QTest::mouseClick(button, Qt::LeftButton);
            QTest::keyClick(button, Qt::Key_Space);
        }
        QApplication::processEvents();
        // The same happens when a click reaches the store during the action.
        fixture->store->perform(QStringLiteral("zweite Aktion"), [](const ActionContext&) {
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

    void refreshKeepsTheSelectionTheScrollPositionAndTheDetail()
    {
        QList<FakeDisk> disks;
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
        QVERIFY(scroll->maximum() > 4);
        scroll->setValue(scroll->maximum() / 2);
        const int position = scroll->value();
        const QPointer<QWidget> page = named(window(), QStringLiteral("detailPage"));
        QVERIFY(page);
        disks[0].volumes[0].mountPath = QStringLiteral("/media/user/Teil 1");
        fixture->attach(disks);
        fixture->store->refresh();
        QVERIFY(fixture->settle());
        QVERIFY(fixture->store->partition(QStringLiteral("sdb1"))->mountPoint);
        QCOMPARE(sidebarList()->currentIndex().data(SidebarModel::idRole).toString(), QStringLiteral("sdk2"));
        QCOMPARE(scroll->value(), position);
        // Another disk changed: the detail shown stays as it is.
        QCOMPARE(named(window(), QStringLiteral("detailPage")), page.data());
    }

    void everyVisibleText_data()
    {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QString>("state"); // locked, writable, system, log, sheet, settings
        QTest::addColumn<QStringList>("texts");
        const QStringList toolbar{QStringLiteral("Protokoll"), QStringLiteral("Aktualisieren")};
        const QStringList sidebar{QStringLiteral("SanDisk Cruzer · 16,01 GB"), QStringLiteral("Daten"),
                                  QStringLiteral("NTFS · 16 GB"), QStringLiteral("Kingston DataTraveler · 64 GB"),
                                  QStringLiteral("FOTOS"), QStringLiteral("exFAT · 63,8 GB")};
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
        QTest::newRow("NTFS writable")
            << QStringLiteral("sdb1") << QStringLiteral("writable")
            << (ntfsTop + QStringList{QStringLiteral("Lesen und Schreiben aktiv"),
                                      QStringLiteral("Du kannst Dateien auf dieses NTFS-Laufwerk kopieren, ändern und "
                                                     "löschen."),
                                      QStringLiteral("Eingebunden, Lesen und Schreiben")}
                + ntfsFacts + ntfsButtons + formatOpen + toolbar + sidebar);
        QTest::newRow("NTFS, system driver")
            << QStringLiteral("sdb1") << QStringLiteral("system")
            << (ntfsTop + QStringList{QStringLiteral("Nur lesbar"),
                                      QStringLiteral("In den Einstellungen ist „System-Treiber (nur Lesen)“ gewählt. "
                                                     "Für Schreibzugriff dort den Brelvaro-Treiber wählen."),
                                      QStringLiteral("Prüfen"), QStringLiteral("Schreibbar einbinden"),
                                      QStringLiteral("Eingebunden, nur Lesen")}
                + ntfsFacts + ntfsButtons + formatOpen + toolbar + sidebar);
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

    void everyVisibleText()
    {
        QFETCH(QString, selection);
        QFETCH(QString, state);
        QFETCH(QStringList, texts);
        QList<FakeDisk> disks = WindowFixture::twoSticks();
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
        if (root == window()) {
            // The sidebar's rows are drawn, not widgets: their texts come from the rows.
            const QAbstractItemModel* rows = sidebarList()->model();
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
        window()->resize(window()->minimumSize());
        select(selection);
        QApplication::processEvents();
        for (int width : {760, 900}) {
            window()->resize(width, width == 760 ? 480 : 600);
            QApplication::processEvents();
            const QStringList cramped = crampedTexts(window());
            QVERIFY2(cramped.isEmpty(), qPrintable(QString::number(width) + u' ' + cramped.join(u'\n')));
        }
    }

    void screenshotsAtTheMinimumSize()
    {
        fixture->preferences.storedLockedDisks = {kingstonKey};
        open(WindowFixture::twoSticks());
        window()->resize(window()->minimumSize());
        select(QStringLiteral("sdb1"));
        QVERIFY(WindowFixture::waitUntil([&] { return named(window(), QStringLiteral("ntfsCard")) != nullptr; }));
        saveScreenshot(window(), QStringLiteral("ntfs-read-only"));
        select(QStringLiteral("sdc2"));
        QVERIFY(WindowFixture::waitUntil([&] { return named(window(), QStringLiteral("lockedBadge")) != nullptr; }));
        saveScreenshot(window(), QStringLiteral("locked-disk"));
        window()->resize(900, 600);
        saveScreenshot(window(), QStringLiteral("two-disks"));
        for (const QString& text : visibleTexts(window()))
            QVERIFY2(!text.contains(u'&') || text.contains(u' '), qPrintable(text));
    }
};

QTEST_MAIN(WindowTest)
#include "WindowTest.moc"
