#pragma once
// The sidebar's rows: one top-level row per disk (its section header) with
// one child row per partition the sidebar offers as a volume (contents not
// in Partition::hiddenContents()). Rebuilt from the store whenever the
// disks or the locks change; the rows carry what the delegate draws.
#include <QAbstractItemModel>
#include <QList>

#include "app/model/Disk.h"

namespace brelvaro::model {
class DiskStore;
}

namespace brelvaro::ui {

class SidebarModel : public QAbstractItemModel {
public:
    enum Role {
        idRole = Qt::UserRole + 1, // the disk's or partition's identifier
        subtitleRole,              // format · size
        symbolRole,                // the disk's symbol
        tintRole,                  // the file-system colour
        mountedRole,
        badgeRole,                 // Badge
        lockedRole,
        isDiskRole,
    };
    enum class Badge { none, readWrite, readOnly };

    explicit SidebarModel(model::DiskStore& store, QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QModelIndex indexOf(const QString& id) const;
    // The disk of a row (itself for a header).
    const model::Disk* diskAt(const QModelIndex& index) const;
    static QString lockToolTip(bool locked);

private:
    struct Section {
        model::Disk disk;
        QList<model::Partition> volumes;
    };

    void rebuild();
    QVariant diskData(const Section& section, int role) const;
    QVariant volumeData(const Section& section, const model::Partition& partition, int role) const;

    model::DiskStore& m_store;
    QList<Section> m_sections;
};

} // namespace brelvaro::ui
