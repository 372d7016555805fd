#pragma once
// What an action may do while it runs on a worker thread: run commands in
// the runner's forms, and reach the store on the main thread for the log,
// the remembered mounts and the current state of a disk. Made by DiskStore
// for one action; the store's services outlive it.
#include <functional>
#include <optional>

#include <QPointer>
#include <QString>

#include "app/model/CommandForms.h"
#include "app/model/Disk.h"
#include "app/model/DriverBackend.h"

namespace brelvaro::model {

class DiskStore;

class ActionContext {
public:
    struct Tools {
        QString diskutil;
        QString umount;
        QString findmnt;
        QString kelmscan;
    };

    ActionContext(DiskStore& store, CommandForms forms, Tools tools, DriverBackend backend,
                  std::function<bool(const QString&)> deviceAccessible);

    const CommandForms& forms() const { return m_forms; }
    const Tools& tools() const { return m_tools; }
    DriverBackend backend() const { return m_backend; }
    bool deviceAccessible(const QString& devicePath) const;

    // Posted to the main thread in the order called.
    void appendLog(const QString& title, const platform::ShellResult& result) const;
    void appendNote(const QString& text) const;
    void forgetOwnMount(const QString& id) const;

    // The disk as the store knows it now (blocks until the main thread answers).
    std::optional<Disk> currentDisk(const QString& containing) const;
    bool isLockedNow(const QString& lockKey) const;

private:
    QPointer<DiskStore> m_store;
    CommandForms m_forms;
    Tools m_tools;
    DriverBackend m_backend;
    std::function<bool(const QString&)> m_deviceAccessible;
};

} // namespace brelvaro::model
