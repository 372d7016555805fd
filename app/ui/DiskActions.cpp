/*
 * Connects the detail views with the model's actions. Except for the file manager call, each
 * function hands store.perform() a busy text and a lambda, and the store supplies the
 * ActionContext when it runs the lambda. No outcome is returned to the caller here.
 */
#include "app/ui/DiskActions.h"

#include "app/model/CheckAction.h"
#include "app/model/DiskStore.h"
#include "app/model/MountActions.h"

namespace brelvaro::ui {

using model::ActionContext;
using model::MountActions;

void DiskActions::mount(model::DiskStore& store, const model::Partition& partition)
{
    // The lambda holds its own copy of the partition. The reference may point into a detail page,
    // and a change of the busy text can replace that page while the action is still pending.
    store.perform(MountActions::busyText(partition.name, "wird eingebunden"),
                  [partition](const ActionContext& context) { return MountActions::mount(context, partition); });
}

void DiskActions::unmount(model::DiskStore& store, const model::Partition& partition)
{
    store.perform(MountActions::busyText(partition.name, "wird ausgehängt"),
                  [partition](const ActionContext& context) { return MountActions::unmount(context, partition); });
}

void DiskActions::eject(model::DiskStore& store, const model::Disk& disk)
{
    // Takes the whole disk, not one partition, since ejecting concerns the device with its
    // volumes.
    store.perform(MountActions::busyText(disk.name, "wird ausgeworfen"),
                  [disk](const ActionContext& context) { return MountActions::eject(context, disk); });
}

void DiskActions::mountWritable(model::DiskStore& store, const model::Partition& partition)
{
    store.perform(MountActions::busyText(partition.name, "wird schreibbar eingebunden"),
                  [partition](const ActionContext& context) {
                      return MountActions::mountWritable(context, partition);
                  });
}

void DiskActions::check(model::DiskStore& store, const model::Partition& partition)
{
    store.perform(MountActions::busyText(partition.name, "wird geprüft"),
                  [partition](const ActionContext& context) { return model::CheckAction::check(context, partition); });
}

void DiskActions::showInFileManager(model::DiskStore& store, const model::Partition& partition)
{
    // Bypasses perform(), so it sets no busy text here and needs no copy of the partition.
    store.showInFinder(partition);
}

} // namespace brelvaro::ui
