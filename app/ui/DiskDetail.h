#pragma once
// The detail of a whole disk: header in indigo, the facts with its volumes,
// the eject button and the format card for the whole disk. Built for one
// state of the store, as the partition detail is.
#include <QWidget>

#include "app/model/Disk.h"

namespace brelvaro::model {
class DiskStore;
}

namespace brelvaro::ui {

class DiskDetail : public QWidget {
    Q_OBJECT
public:
    DiskDetail(model::DiskStore& store, const model::Disk& disk, QWidget* parent = nullptr);

signals:
    void formatWholeDisk(const brelvaro::model::Disk& disk, const QString& suggestedName);
};

} // namespace brelvaro::ui
