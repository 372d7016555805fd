#pragma once
// The sidebar column: the disks and their volumes, or the note that none is
// attached. Its selection follows the store's and sets it; a click on a
// header selects the disk. The lock toggle of a row (clicked, or the space
// key on the row) is reported with the row's disk; the window decides.
#include <QWidget>

#include "app/model/Disk.h"

class QLabel;
class QStackedWidget;
class QTreeView;

namespace brelvaro::model {
class DiskStore;
}

namespace brelvaro::ui {

class SidebarModel;

class Sidebar : public QWidget {
    Q_OBJECT
public:
    explicit Sidebar(model::DiskStore& store, QWidget* parent = nullptr);

    QTreeView* view() const { return m_view; }
    SidebarModel* rows() const { return m_rows; }

signals:
    void lockToggled(const brelvaro::model::Disk& disk);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showState();
    void selectFromStore();
    void selectFromView();
    void toggleLockAt(const QModelIndex& index);

    model::DiskStore& m_store;
    SidebarModel* m_rows;
    QStackedWidget* m_pages;
    QLabel* m_empty;
    QTreeView* m_view;
    bool m_following = false;
    int m_scrollPosition = 0;
};

} // namespace brelvaro::ui
