#pragma once
// The detail of one volume: header, usage, the NTFS card for NTFS, the
// facts, the buttons to mount, unmount, show and eject, and the format
// card. Built for one state of the store (the partition and disk as shown,
// lock, backend, busy); the detail area builds a new one when that changes.
#include <QWidget>

#include "app/model/Disk.h"

namespace brelvaro::model {
class DiskStore;
}

namespace brelvaro::ui {

class PartitionDetail : public QWidget {
    Q_OBJECT
public:
    PartitionDetail(model::DiskStore& store, const model::Disk& disk, const model::Partition& partition,
                    QWidget* parent = nullptr);

    static QString schemeText(const QString& scheme);

signals:
    void formatWholeDisk(const brelvaro::model::Disk& disk, const QString& suggestedName);
    void formatPartition(const brelvaro::model::Disk& disk, const brelvaro::model::Partition& partition);
};

} // namespace brelvaro::ui
