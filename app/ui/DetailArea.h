#pragma once
// The detail column: the empty state when the selection names nothing, else
// the selected partition's or disk's detail in a scroll area. A new detail
// is built whenever what it shows changes (the selected disk or partition,
// its lock, backend, busy), not when only other disks changed; keyboard
// focus stays on the control of the same name.
#include <optional>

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
    // Everything a detail page is built from.
    struct Shown {
        std::optional<model::Disk> disk;
        std::optional<model::Partition> partition;
        bool locked = false;
        bool busy = false;
        bool fuseInstalled = false;
        int backend = 0;
        bool operator==(const Shown&) const = default;
    };
    Shown shownNow() const;

    model::DiskStore& m_store;
    std::optional<Shown> m_shown;
    QWidget* m_empty;
    QScrollArea* m_scroll;
    bool m_rebuildQueued = false;
};

} // namespace brelvaro::ui
