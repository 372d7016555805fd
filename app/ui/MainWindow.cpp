/*
 * Assembles the main window around a shared store and routes requests between its parts. The
 * sidebar and detail area emit signals, which the window answers by calling the store or opening a
 * dialog. In the other direction the store signals changes of its busy text, error text and image
 * setting, and the window reads the current value back from the store. buildToolBar must run
 * before buildMenus, because the menu reuses the log and refresh actions created there. Dialogs
 * open without blocking, so an answer arrives later, through a signal or from the dialog itself.
 */
#include "app/ui/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/model/DiskStore.h"
#include "app/ui/AlertDialog.h"
#include "app/ui/DetailArea.h"
#include "app/ui/FormatSheet.h"
#include "app/ui/LogPane.h"
#include "app/ui/SettingsDialog.h"
#include "app/ui/Sidebar.h"
#include "app/ui/Symbols.h"
#include "app/ui/Tint.h"

namespace brelvaro::ui {

MainWindow::MainWindow(model::DiskStore& store, QWidget* parent)
    : QMainWindow(parent)
    , m_store(store)
    , m_splitter(new QSplitter(Qt::Horizontal, this))
    , m_sidebar(new Sidebar(store, m_splitter))
    , m_details(new DetailArea(store))
    , m_log(new LogPane(store))
    , m_alert(new AlertDialog(this))
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Brelvaro"));
    setWindowIcon(Symbols::appIcon());
    resize(900, 600);
    setMinimumSize(760, 480);

    m_sidebar->setMinimumWidth(230);
    auto* detailColumn = new QWidget(m_splitter);
    detailColumn->setObjectName(QStringLiteral("detailColumn"));
    auto* column = new QVBoxLayout(detailColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // m_details and m_log were made without a parent; adding them to this column gives them to
    // detailColumn.
    column->addWidget(m_details, 1);
    column->addWidget(m_log);
    // Hidden to match the log action, which starts unchecked. If the two differed, the first click
    // would seem to do nothing.
    m_log->setVisible(false);
    m_splitter->addWidget(m_sidebar);
    m_splitter->addWidget(detailColumn);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    // 270 + 630 fills the initial width of 900. With stretch factors 0 and 1, extra width goes to
    // the details.
    m_splitter->setSizes({270, 630});
    setCentralWidget(m_splitter);

    buildToolBar();
    buildMenus();

    connect(m_sidebar, &Sidebar::lockToggled, this, &MainWindow::toggleLock);
    connect(m_details, &DetailArea::formatWholeDisk, this, &MainWindow::formatWholeDisk);
    connect(m_details, &DetailArea::formatPartition, this, &MainWindow::formatPartition);
    connect(&store, &model::DiskStore::busyTextChanged, this, &MainWindow::showBusy);
    connect(&store, &model::DiskStore::errorTextChanged, this, &MainWindow::showAlert);
    // Closing the alert clears the message in the store. If the store cleared it first, done() in
    // showAlert leads here too, but the dialog is hidden by then, so another showAlert call would
    // simply return.
    connect(m_alert, &QDialog::finished, this, [this] { m_store.setErrorText(std::nullopt); });
    // The store may already be busy or hold a message, and no signal would announce that.
    showBusy();
    showAlert();
}

void MainWindow::buildToolBar()
{
    QToolBar* bar = addToolBar(QStringLiteral("Werkzeuge"));
    bar->setObjectName(QStringLiteral("toolBar"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Keeps the window's popup menu, which could hide the toolbar, from opening here.
    bar->setContextMenuPolicy(Qt::PreventContextMenu);

    auto* spacer = new QWidget(bar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The expanding spacer pushes what is added after it to the far end of the bar.
    bar->addWidget(spacer);

    auto* busy = new QWidget(bar);
    busy->setObjectName(QStringLiteral("busyIndicator"));
    auto* row = new QHBoxLayout(busy);
    row->setContentsMargins(0, 0, 8, 0);
    row->setSpacing(8);
    m_busyIndicator = new QProgressBar(busy);
    m_busyIndicator->setObjectName(QStringLiteral("busyProgress"));
    m_busyIndicator->setAccessibleName(QStringLiteral("Aktion läuft"));
    // A range of 0 to 0 makes the bar run without a percentage.
    m_busyIndicator->setRange(0, 0);
    m_busyIndicator->setTextVisible(false);
    m_busyIndicator->setFixedSize(48, 8);
    m_busyLabel = new QLabel(busy);
    m_busyLabel->setObjectName(QStringLiteral("busyText"));
    m_busyLabel->setStyleSheet(QStringLiteral("color: %1;").arg(Tint::secondaryText().name()));
    m_busyLabel->setMaximumWidth(360);
    row->addWidget(m_busyIndicator);
    row->addWidget(m_busyLabel);
    // The returned action is kept because a widget in a toolbar is shown and hidden through its
    // action, not through its own setVisible.
    m_busyItem = bar->addWidget(busy);

    m_showLog = bar->addAction(Symbols::icon(QStringLiteral("text.alignleft"), Tint::secondaryText()),
                               QStringLiteral("Protokoll"));
    m_showLog->setObjectName(QStringLiteral("logAction"));
    m_showLog->setCheckable(true);
    m_showLog->setToolTip(QStringLiteral("Protokoll ein- oder ausblenden"));
    // The menu entry uses this same action, so toggled covers both ways of switching the log.
    connect(m_showLog, &QAction::toggled, m_log, &QWidget::setVisible);

    m_refresh = bar->addAction(Symbols::icon(QStringLiteral("arrow.clockwise"), Tint::secondaryText()),
                               QStringLiteral("Aktualisieren"));
    m_refresh->setObjectName(QStringLiteral("refreshAction"));
    m_refresh->setToolTip(QStringLiteral("Laufwerke neu einlesen"));
    m_refresh->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    m_refresh->setShortcutContext(Qt::WindowShortcut);
    connect(m_refresh, &QAction::triggered, this, [this] { m_store.refresh(); });
    for (QAction* action : {m_showLog, m_refresh}) {
        if (QWidget* button = bar->widgetForAction(action)) {
            // The button of logAction becomes "logActionButton", and the focus policy below makes
            // it reachable with Tab.
            button->setObjectName(action->objectName() + QStringLiteral("Button"));
            button->setAccessibleName(action->text());
            button->setFocusPolicy(Qt::TabFocus);
        }
    }
}

void MainWindow::buildMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&Datei"));
    QAction* settings = file->addAction(QStringLiteral("Einstellungen …"));
    settings->setObjectName(QStringLiteral("settingsAction"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings->setMenuRole(QAction::PreferencesRole);
    connect(settings, &QAction::triggered, this, &MainWindow::openSettings);
    file->addSeparator();
    QAction* quit = file->addAction(QStringLiteral("Beenden"));
    quit->setObjectName(QStringLiteral("quitAction"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, qApp, &QApplication::quit);

    QMenu* view = menuBar()->addMenu(QStringLiteral("&Darstellung"));
    view->addAction(m_showLog);
    view->addSeparator();
    view->addAction(m_refresh);
    m_showImages = view->addAction(QStringLiteral("Disk-Images anzeigen"));
    m_showImages->setObjectName(QStringLiteral("showImagesAction"));
    m_showImages->setCheckable(true);
    // Set before connecting, so the initial value is not written back to the store.
    m_showImages->setChecked(m_store.showImages());
    connect(m_showImages, &QAction::toggled, this, [this](bool on) { m_store.setShowImages(on); });
    // The two connections do not loop, because setChecked emits toggled only when the state really
    // changes.
    connect(&m_store, &model::DiskStore::showImagesChanged, this,
            [this] { m_showImages->setChecked(m_store.showImages()); });
}

void MainWindow::showBusy()
{
    const std::optional<QString>& text = m_store.busyText();
    m_busyLabel->setText(text.value_or(QString()));
    m_busyLabel->setToolTip(text.value_or(QString()));
    m_busyLabel->setAccessibleName(text.value_or(QString()));
    // Presence decides, not content: a busy text that is set but empty still shows the indicator.
    m_busyItem->setVisible(text.has_value());
}

void MainWindow::showAlert()
{
    const std::optional<QString>& text = m_store.errorText();
    if (!text) {
        if (m_alert->isVisible())
            m_alert->done(QDialog::Accepted);
        return;
    }
    // An alert that is already open only gets the new text; open() is not called a second time.
    m_alert->setMessage(*text);
    if (!m_alert->isVisible())
        m_alert->open();
}

void MainWindow::toggleLock(const model::Disk& disk)
{
    // Locking takes effect at once, whereas unlocking asks first because it makes formatting
    // possible again.
    if (m_store.isLocked(disk))
        askUnlock(disk);
    else
        m_store.lock(disk);
}

void MainWindow::askUnlock(const model::Disk& disk)
{
    // Kept as a copy, since open() returns at once and the caller's disk may be gone when the
    // answer comes.
    m_unlockCandidate = disk;
    auto* confirmation = new QMessageBox(this);
    confirmation->setObjectName(QStringLiteral("unlockConfirmation"));
    confirmation->setAttribute(Qt::WA_DeleteOnClose);
    confirmation->setWindowModality(Qt::WindowModal);
    confirmation->setIcon(QMessageBox::Question);
    confirmation->setWindowTitle(QStringLiteral("Brelvaro"));
    confirmation->setText(QStringLiteral("Sperre von „") + disk.name + QStringLiteral("“ aufheben?"));
    confirmation->setInformativeText(QStringLiteral("Danach kann das Laufwerk wieder formatiert werden."));
    QPushButton* unlock = confirmation->addButton(QStringLiteral("Sperre aufheben"), QMessageBox::AcceptRole);
    unlock->setObjectName(QStringLiteral("unlockButton"));
    QPushButton* cancel = confirmation->addButton(QStringLiteral("Abbrechen"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("unlockCancelButton"));
    // Cancel is both the default and the Escape button, so a hasty key press keeps the lock.
    confirmation->setDefaultButton(cancel);
    confirmation->setEscapeButton(cancel);
    // The box is deleted only after finished, so the captured pointers are still valid here. Any
    // answer but the unlock button merely drops the candidate.
    connect(confirmation, &QMessageBox::finished, this, [this, confirmation, unlock] {
        if (confirmation->clickedButton() == unlock && m_unlockCandidate)
            m_store.unlock(*m_unlockCandidate);
        m_unlockCandidate.reset();
    });
    confirmation->open();
}

void MainWindow::openSettings()
{
    // Created on first use and reused by later calls, with the window as its parent.
    if (!m_settings)
        m_settings = new SettingsDialog(m_store, this);
    m_settings->show();
    m_settings->raise();
    m_settings->activateWindow();
}

void MainWindow::formatWholeDisk(const model::Disk& disk, const QString& suggestedName)
{
    // The sheet copies the request and deletes itself on closing, so neither has to be kept here.
    auto* sheet = new FormatSheet(m_store, model::FormatRequest::forDisk(disk, suggestedName), this);
    sheet->open();
}

void MainWindow::formatPartition(const model::Disk& disk, const model::Partition& partition)
{
    auto* sheet = new FormatSheet(m_store, model::FormatRequest::forPartition(disk, partition), this);
    sheet->open();
}

} // namespace brelvaro::ui
