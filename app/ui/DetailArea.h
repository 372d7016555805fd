#pragma once
// The detail column: the empty state when the selection names nothing, else
// the selected partition's or disk's detail in a scroll area. A new detail
// is built whenever what it shows changes (disks, selection, locks,
// backend, busy); keyboard focus stays on the control of the same name.
#include <QStackedWidget>

#include "app/model/Disk.h"

class QScrollArea;

namespace brelvaro::model {
class DiskStore;
}

namespace brelvaro::ui {

class DetailArea : public QStackedWidget {
    Q_OBJECT
public:
    explicit DetailArea(model::DiskStore& store, QWidget* parent = nullptr);
    void rebuild();

signals:
    void formatWholeDisk(const brelvaro::model::Disk& disk, const QString& suggestedName);
    void formatPartition(const brelvaro::model::Disk& disk, const brelvaro::model::Partition& partition);

private:
    model::DiskStore& m_store;
    QWidget* m_empty;
    QScrollArea* m_scroll;
    bool m_rebuildQueued = false;
};

} // namespace brelvaro::ui
