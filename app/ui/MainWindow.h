#pragma once
// The disk manager's window "Brelvaro": the sidebar and the detail area
// side by side, the log pane below the details, the toolbar with the
// running action, "Protokoll" and "Aktualisieren", the menus, and the
// dialogs it opens: the "Hinweis" alert while the store has a message, the
// confirmation before a lock is lifted, the format sheet and the settings.
// Holds only view state (the log pane shown, the disk to unlock); the rest
// follows the store, which outlives the window.
#include <optional>

#include <QMainWindow>

#include "app/model/Disk.h"

class QAction;
class QLabel;
class QMessageBox;
class QProgressBar;
class QSplitter;

namespace brelvaro::model {
class DiskStore;
}

namespace brelvaro::ui {

class AlertDialog;
class DetailArea;
class LogPane;
class SettingsDialog;
class Sidebar;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(model::DiskStore& store, QWidget* parent = nullptr);

    void toggleLock(const model::Disk& disk);
    void openSettings();

    QAction* refreshAction() const { return m_refresh; }
    QAction* logAction() const { return m_showLog; }

private:
    void buildToolBar();
    void buildMenus();
    void showBusy();
    void showAlert();
    void askUnlock(const model::Disk& disk);
    void formatWholeDisk(const model::Disk& disk, const QString& suggestedName);
    void formatPartition(const model::Disk& disk, const model::Partition& partition);

    model::DiskStore& m_store;
    QSplitter* m_splitter;
    Sidebar* m_sidebar;
    DetailArea* m_details;
    LogPane* m_log;
    QAction* m_busyItem = nullptr;
    QProgressBar* m_busyIndicator = nullptr;
    QLabel* m_busyLabel = nullptr;
    QAction* m_showLog = nullptr;
    QAction* m_refresh = nullptr;
    QAction* m_showImages = nullptr;
    AlertDialog* m_alert;
    SettingsDialog* m_settings = nullptr;
    std::optional<model::Disk> m_unlockCandidate;
};

} // namespace brelvaro::ui
