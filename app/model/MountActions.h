#pragma once
// The actions that change whether a volume is mounted: mount, unmount,
// eject, and mount writable (through our driver). Each builds its command
// lines, runs them in the runner's forms, logs each run and returns the
// message to show, or none. Run on a worker thread through
// DiskStore::perform(); the disk or partition is the copy taken at the click.
#include <optional>

#include <QString>

#include "app/model/ActionContext.h"
#include "app/model/CommandLine.h"
#include "app/model/Disk.h"

namespace brelvaro::model {

class MountActions {
public:
    static std::optional<QString> mount(const ActionContext& context, const Partition& partition);
    static std::optional<QString> unmount(const ActionContext& context, const Partition& partition);
    static std::optional<QString> eject(const ActionContext& context, const Disk& disk);
    static std::optional<QString> mountWritable(const ActionContext& context, const Partition& partition);

    // The lines, for the tests and the format workflow.
    static CommandLine unmountLine(const ActionContext::Tools& tools, const QString& target);
    static CommandLine ejectLine(const ActionContext::Tools& tools, const Disk& disk);
    static CommandLine remountLine(const ActionContext::Tools& tools, const QString& devicePath,
                                   CommandLine::Output mountOutput);
    static QStringList findmntArguments(const QString& devicePath);
    // 0 when our driver has the device read-write, 75 read-only, 76 not at all.
    static int driverMountStatus(const QByteArray& findmntOutput);

    static QString busyText(const QString& name, const char* what);
};

} // namespace brelvaro::model
