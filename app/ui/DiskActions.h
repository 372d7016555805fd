#pragma once
// What the detail buttons start: each action on the copy of the disk or
// partition shown at the click, through the store's one-at-a-time wrapper
// with its busy text. Showing a volume in the file manager runs at once.
#include "app/model/Disk.h"

namespace brelvaro::model {
class DiskStore;
}

namespace brelvaro::ui {

class DiskActions {
public:
    static void mount(model::DiskStore& store, const model::Partition& partition);
    static void unmount(model::DiskStore& store, const model::Partition& partition);
    static void eject(model::DiskStore& store, const model::Disk& disk);
    static void mountWritable(model::DiskStore& store, const model::Partition& partition);
    static void check(model::DiskStore& store, const model::Partition& partition);
    static void showInFileManager(model::DiskStore& store, const model::Partition& partition);
};

} // namespace brelvaro::ui
