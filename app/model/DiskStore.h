#pragma once
// The disk manager's one model object: the external disks and the
// selection, the running action and its message, the protocol log, and the
// settings that persist (disk images shown, driver backend, format locks,
// the driver's remembered mounts). Lives on the main thread for the whole
// run of the app; views observe its signals. Every action runs through
// perform(), one at a time, on a worker thread, and a refresh follows it.
#include <functional>
#include <optional>

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include "app/model/ActionContext.h"
#include "app/model/Disk.h"
#include "app/model/DriverBackend.h"
#include "app/model/FSChoice.h"
#include "app/model/FormatRequest.h"
#include "app/model/PartitionScheme.h"
#include "app/model/StoreServices.h"

namespace brelvaro::model {

class DiskStore : public QObject {
    Q_OBJECT
public:
    using Action = std::function<std::optional<QString>(const ActionContext&)>;
    static constexpr int debounceMilliseconds = 600;

    explicit DiskStore(StoreServices services, QObject* parent = nullptr);

    const QList<Disk>& disks() const { return m_disks; }
    const std::optional<QString>& selection() const { return m_selection; }
    void setSelection(const std::optional<QString>& selection);
    const std::optional<QString>& busyText() const { return m_busyText; }
    const QString& log() const { return m_log; }
    const std::optional<QString>& errorText() const { return m_errorText; }
    void setErrorText(const std::optional<QString>& text);
    bool fuseInstalled() const { return m_fuseInstalled; }
    bool showImages() const { return m_showImages; }
    void setShowImages(bool show);
    DriverBackend backend() const { return m_backend; }
    // Takes effect once the marker agrees; a refused change keeps the old one.
    void setBackend(DriverBackend backend);
    const QSet<QString>& lockedKeys() const { return m_lockedKeys; }
    const QMap<QString, QString>& ownMounts() const { return m_ownMounts; }

    std::optional<Disk> disk(const QString& containing) const;
    std::optional<Partition> partition(const QString& id) const;

    void lock(const Disk& disk);
    void unlock(const Disk& disk);
    bool isLocked(const Disk& disk) const;
    void clearLog();

    void appendLog(const QString& title, const platform::ShellResult& result);
    void appendNote(const QString& text); // a line of its own, no time
    void forgetOwnMount(const QString& id);

    // A refresh asked for while one runs is run once more after it; done
    // (optional) is called once the list reflects the state after the call.
    void refresh(std::function<void()> done = {});
    void scheduleRefresh();
    bool refreshRunning() const { return m_refreshRunning; }

    // Ignored while another action runs.
    void perform(const QString& busyText, Action action);
    // Shows a mounted volume in the file manager; nothing without a mount point.
    void showInFinder(const Partition& partition);
    // The format sheet's confirmation: refused at once for a locked disk,
    // else the format workflow through perform().
    void startFormat(const FormatRequest& request, FSChoice choice, const QString& name, PartitionScheme scheme);

    const StoreServices& services() const { return m_services; }
    ActionContext::Tools tools() const;

signals:
    void disksChanged();
    void selectionChanged();
    void busyTextChanged();
    void logChanged();
    void errorTextChanged();
    void fuseInstalledChanged();
    void showImagesChanged();
    void backendChanged();
    void lockedKeysChanged();
    void refreshFinished();

private:
    void startRefresh();
    void finishRefresh();
    void applyListing(const QVariantMap& listing, const platform::DescriptionSnapshot& descriptions);
    void setBusyText(const std::optional<QString>& text);
    void saveLockedKeys();
    void saveOwnMounts();
    void syncDriverMarkerAtStart();
    void commitBackend(DriverBackend backend);

    StoreServices m_services;
    QList<Disk> m_disks;
    std::optional<QString> m_selection;
    std::optional<QString> m_busyText;
    QString m_log;
    std::optional<QString> m_errorText;
    bool m_fuseInstalled = false;
    bool m_showImages = false;
    DriverBackend m_backend = DriverBackend::own;
    QSet<QString> m_lockedKeys;
    QMap<QString, QString> m_ownMounts;
    bool m_refreshPending = false;
    bool m_refreshRunning = false;
    bool m_refreshAgain = false;
    QList<std::function<void()>> m_refreshWaiters;  // for the refresh running now
    QList<std::function<void()>> m_rerunWaiters;    // for the one after it
    bool m_backendChanging = false;
};

} // namespace brelvaro::model
