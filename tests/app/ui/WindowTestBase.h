#pragma once
// What the window tests share: the real window over the fixture's stand-ins,
// opened for a list of disks, and the steps a user takes in it (select a
// row, click a lock, open the format sheet), the texts it shows and its
// screenshots, each checked for cramped texts before it is saved.
#include <memory>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include "app/ui/FormatSheet.h"
#include "app/ui/SidebarDelegate.h"
#include "app/ui/SidebarModel.h"
#include "tests/app/ui/CrampedTexts.h"
#include "tests/app/ui/WindowFixture.h"

inline const QString kingstonKey = QStringLiteral("Kingston DataTraveler|64000000000|");

template<typename T = QWidget>
T* named(QWidget* root, const QString& name)
{
    return root->findChild<T*>(name);
}

inline QStringList visibleTexts(QWidget* root)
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
inline void typeInto(QLineEdit* field, const QString& text)
{
    for (char32_t c : text.toUcs4()) {
        const QString character = QString::fromUcs4(&c, 1);
        if (character.at(0).isPrint() || QChar::isPrint(c))
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, character, Qt::NoModifier);
        else
            field->insert(character);
    }
}

class WindowTestBase : public QObject {
    Q_OBJECT

protected:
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
        const auto* rows = static_cast<brelvaro::ui::SidebarModel*>(list->model());
        const QRect row = list->visualRect(rows->indexOf(id));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, brelvaro::ui::SidebarDelegate::lockRect(row).center());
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
        // A dialog that grew waits for the X server's answer to its resize.
        QStringList cramped;
        WindowFixture::waitUntil([&] {
            cramped = crampedTexts(widget);
            return cramped.isEmpty();
        }, 2000);
        QVERIFY2(cramped.isEmpty(), qPrintable(name + u' ' + cramped.join(u'\n')));
        const QString folder = qEnvironmentVariable("BRELVARO_SCREENSHOTS");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        QApplication::processEvents();
        QVERIFY(widget->grab().save(folder + u'/' + name + QStringLiteral(".png")));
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
};
