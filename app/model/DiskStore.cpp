/*
 * Holds the disks, selection, settings, locks and protocol that the views show, and sends the slow
 * commands to a worker queue whose results come back here. A refresh runs from the listing through
 * the descriptions to applyListing and ends in finishRefresh; one runs at a time, and requests
 * made meanwhile share one more run. An action goes through perform, which works on the queue,
 * then refreshes, and only then clears the busy text and shows the message. Locks, own mounts and
 * settings are written to the preferences as they change.
 */
#include "app/model/DiskStore.h"

#include <algorithm>

#include "app/model/FormatWorkflow.h"
#include "app/model/Inventory.h"
#include "app/model/NameCleaning.h"
#include "app/model/ProtocolEntry.h"
#include "app/platform/WorkerQueue.h"

namespace brelvaro::model {

namespace {

// The presence of this entry in the shared folder stands for the own driver, its absence for the
// system's.
const QString markerName = QStringLiteral("treiber-aktiv");

} // namespace

DiskStore::DiskStore(StoreServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    platform::Preferences& preferences = m_services.preferences;
    m_showImages = preferences.showImages();
    m_backend = driverBackendFrom(preferences.backend());
    const QStringList locked = preferences.lockedDisks();
    m_lockedKeys = QSet<QString>(locked.begin(), locked.end());
    m_ownMounts = preferences.ownMounts();
    // Reads m_backend, so it has to come after the preferences are loaded.
    syncDriverMarkerAtStart();
    // The event source is optional; without it, device and mount changes start no refresh by
    // themselves.
    if (m_services.events) {
        connect(m_services.events, &platform::DiskEvents::deviceChanged, this, &DiskStore::scheduleRefresh);
        connect(m_services.events, &platform::DiskEvents::mountsChanged, this, &DiskStore::scheduleRefresh);
    }
    // Queued rather than called, so the creator can still set a selection and connect to the
    // signals before the first refresh begins.
    QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
}

ActionContext::Tools DiskStore::tools() const
{
    const platform::CommandPaths& paths = m_services.paths;
    return ActionContext::Tools{paths.diskutil(), paths.umount(), paths.findmnt(),
                                m_services.resourceDirectory + QStringLiteral("/bin/kelmscan")};
}

void DiskStore::setSelection(const std::optional<QString>& selection)
{
    // applyListing calls this after each listing it applies, so an unchanged selection must not
    // raise the signal again.
    if (selection == m_selection)
        return;
    m_selection = selection;
    emit selectionChanged();
}

void DiskStore::setErrorText(const std::optional<QString>& text)
{
    if (text == m_errorText)
        return;
    m_errorText = text;
    emit errorTextChanged();
}

void DiskStore::setBusyText(const std::optional<QString>& text)
{
    if (text == m_busyText)
        return;
    m_busyText = text;
    emit busyTextChanged();
}

void DiskStore::setShowImages(bool show)
{
    if (show == m_showImages)
        return;
    m_showImages = show;
    m_services.preferences.setShowImages(show);
    emit showImagesChanged();
    // The image setting is applied when the inventory is built, so the list follows only with a
    // new refresh.
    refresh();
}

void DiskStore::syncDriverMarkerAtStart()
{
    platform::SharedContainer& container = m_services.container;
    if (!container.location()) {
        appendNote(QStringLiteral("Gemeinsamer Ordner von App und Erweiterung nicht erreichbar"));
        return;
    }
    // At launch nothing asks for a password: a marker we may not change is
    // noted, and the settings offer the change again.
    if (m_backend == DriverBackend::system) {
        container.remove(markerName);
    } else if (!container.contains(markerName) && !container.write(markerName, QByteArray())) {
        appendNote(QStringLiteral("Merkdatei für den eigenen Treiber konnte nicht angelegt werden"));
    }
}

void DiskStore::setBackend(DriverBackend backend)
{
    // While the administrator's answer is pending, another choice is ignored; otherwise two
    // changes of the marker could overlap.
    if (backend == m_backend || m_backendChanging)
        return;
    platform::SharedContainer& container = m_services.container;
    // With no folder there is no marker to change, so the choice is noted and kept in the
    // preferences alone.
    if (!container.location()) {
        appendNote(QStringLiteral("Gemeinsamer Ordner von App und Erweiterung nicht erreichbar"));
        commitBackend(backend);
        return;
    }
    // Tries the change with the user's own rights first, which asks for no password.
    const bool direct = backend == DriverBackend::system ? container.remove(markerName)
                                                         : container.write(markerName, QByteArray());
    if (direct) {
        commitBackend(backend);
        return;
    }
    // The folder belongs to root: the tool changes the marker with
    // administrator rights, and only its success changes the setting.
    m_backendChanging = true;
    const QStringList argv{m_services.paths.diskutil(), QStringLiteral("driver"), rawValue(backend)};
    // The worker gets a copy of the forms, but the copy still refers to the store's runner and
    // session.
    CommandForms forms(m_services.runner, m_services.admin);
    platform::WorkerQueue::run<platform::ShellResult>(
        this, [forms, argv] { return forms.runAsAdmin(argv); },
        [this, backend](platform::ShellResult result) {
            // Cleared before the outcome is looked at, so each of the branches below leaves the
            // next choice possible.
            m_backendChanging = false;
            appendLog(QStringLiteral("Treiber wählen: ") + rawValue(backend)
                          + QLatin1String(ProtocolEntry::administratorSuffix),
                      result);
            if (result.status == 0 && !result.cancelled) {
                commitBackend(backend);
            } else if (backend == DriverBackend::system) {
                setErrorText(QStringLiteral(
                    "Die Einstellung konnte nicht geändert werden: Dafür sind Administratorrechte nötig."));
                emit backendChanged(); // views show the kept backend again
            } else {
                // Choosing the own driver takes effect even without its marker, and the protocol
                // notes what is lacking. Going back to the system's driver is refused instead,
                // because the marker left in place would still stand for the own one.
                appendNote(QStringLiteral("Merkdatei für den eigenen Treiber konnte nicht angelegt werden"));
                commitBackend(backend);
            }
        });
}

void DiskStore::commitBackend(DriverBackend backend)
{
    // Set before the refresh, because startRefresh derives m_fuseInstalled from it.
    m_backend = backend;
    m_services.preferences.setBackend(rawValue(backend));
    emit backendChanged();
    refresh();
}

std::optional<Disk> DiskStore::disk(const QString& containing) const
{
    // Whole disks are searched before partitions: sdb gives that disk, sdb1 the disk that holds
    // it. The caller gets a copy, which later refreshes do not change.
    for (const Disk& disk : m_disks) {
        if (disk.id == containing)
            return disk;
    }
    for (const Disk& disk : m_disks) {
        for (const Partition& partition : disk.partitions) {
            if (partition.id == containing)
                return disk;
        }
    }
    return std::nullopt;
}

std::optional<Partition> DiskStore::partition(const QString& id) const
{
    for (const Disk& disk : m_disks) {
        for (const Partition& partition : disk.partitions) {
            if (partition.id == id)
                return partition;
        }
    }
    return std::nullopt;
}

void DiskStore::lock(const Disk& disk)
{
    // The key is made of name, size and guid, so the lock holds when the same disk returns under
    // another identifier.
    m_lockedKeys.insert(disk.lockKey);
    saveLockedKeys();
}

void DiskStore::unlock(const Disk& disk)
{
    m_lockedKeys.remove(disk.lockKey);
    saveLockedKeys();
}

bool DiskStore::isLocked(const Disk& disk) const
{
    return m_lockedKeys.contains(disk.lockKey);
}

void DiskStore::saveLockedKeys()
{
    QStringList keys(m_lockedKeys.begin(), m_lockedKeys.end());
    // A set has no fixed order; sorting stores the same locks as the same list each time.
    std::sort(keys.begin(), keys.end());
    m_services.preferences.setLockedDisks(keys);
    emit lockedKeysChanged();
}

void DiskStore::clearLog()
{
    m_log.clear();
    emit logChanged();
}

void DiskStore::appendLog(const QString& title, const platform::ShellResult& result)
{
    m_log += ProtocolEntry::text(m_services.clock.now(), title, result);
    emit logChanged();
}

void DiskStore::appendNote(const QString& text)
{
    m_log += text + QStringLiteral("\n\n");
    emit logChanged();
}

void DiskStore::forgetOwnMount(const QString& id)
{
    // The preferences are written only when the identifier was really among the remembered mounts.
    if (m_ownMounts.remove(id))
        saveOwnMounts();
}

void DiskStore::saveOwnMounts()
{
    m_services.preferences.setOwnMounts(m_ownMounts);
}

void DiskStore::scheduleRefresh()
{
    // The first event starts the delay and later ones within it are absorbed without restarting
    // it, so a steady stream of events cannot put the refresh off forever.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    m_services.scheduler.after(std::chrono::milliseconds(debounceMilliseconds), this, [this] {
        // Cleared before the refresh starts, so an event that arrives while it runs schedules
        // another.
        m_refreshPending = false;
        refresh();
    });
}

void DiskStore::refresh(std::function<void()> done)
{
    if (m_refreshRunning) {
        // The running refresh may have read the state before the change
        // that asked for this one: run once more when it ends.
        m_refreshAgain = true;
        // These callers are kept apart from those of the running refresh, since its result may be
        // too old for them; they are called after the next run.
        if (done)
            m_rerunWaiters.append(std::move(done));
        return;
    }
    if (done)
        m_refreshWaiters.append(std::move(done));
    startRefresh();
}

void DiskStore::startRefresh()
{
    m_refreshRunning = true;
    // The value follows the chosen backend alone; nothing is looked up on the system.
    const bool fuse = m_backend == DriverBackend::own;
    if (fuse != m_fuseInstalled) {
        m_fuseInstalled = fuse;
        emit fuseInstalledChanged();
    }
    CommandForms forms(m_services.runner, m_services.admin);
    const QString diskutil = m_services.paths.diskutil();
    platform::WorkerQueue::run<std::optional<QVariantMap>>(
        this,
        [forms, diskutil] {
            return forms.runPlist(diskutil, {QStringLiteral("list"), QStringLiteral("-plist")});
        },
        [this](std::optional<QVariantMap> listing) {
            if (!listing) {
                // A failed listing leaves the disks as they were, but the run must still be ended:
                // with m_refreshRunning left true, later requests would only queue and none would
                // start.
                finishRefresh();
                return;
            }
            // The descriptions are asked for after the listing has arrived, and the run counts as
            // unfinished until they answer. Without a snapshot the listing is dropped and the old
            // disks stay.
            m_services.descriptions.fetch(this, [this, listing](std::optional<platform::DescriptionSnapshot> snapshot) {
                if (snapshot)
                    applyListing(*listing, *snapshot);
                finishRefresh();
            });
        });
}

void DiskStore::applyListing(const QVariantMap& listing, const platform::DescriptionSnapshot& descriptions)
{
    // The mount table is read last, after both queries, so it is the newest of the three sources.
    const QList<platform::MountEntry> mounts = m_services.mountTable.read();
    Inventory inventory(listing, descriptions, mounts, m_ownMounts, m_showImages);
    std::optional<QList<Disk>> disks = inventory.build();
    // No result differs from an empty list: here the old disks and the selection stay, while an
    // empty list replaces them.
    if (!disks)
        return;
    // Disks are compared by value with all their partitions, so a refresh that finds nothing new
    // does not make the views rebuild.
    if (*disks != m_disks) {
        m_disks = *disks;
        emit disksChanged();
    }
    // Remembered mounts that the inventory found outdated are removed together and saved once.
    if (!inventory.staleOwnMounts().isEmpty()) {
        for (const QString& id : inventory.staleOwnMounts())
            m_ownMounts.remove(id);
        saveOwnMounts();
    }
    // Comes after m_disks is replaced, because the selection is repaired against the new list.
    setSelection(Inventory::repairedSelection(m_disks, m_selection));
}

void DiskStore::finishRefresh()
{
    m_refreshRunning = false;
    QList<std::function<void()>> waiters;
    // The callers are moved to a local list first. That frees m_refreshWaiters for the next run
    // and lets a caller ask for a refresh from its callback without changing the list being
    // walked.
    waiters.swap(m_refreshWaiters);
    if (m_refreshAgain) {
        m_refreshAgain = false;
        // If A starts a run and B and C ask during it, A is called when that run ends, and B and C
        // together after one further run.
        m_refreshWaiters.swap(m_rerunWaiters);
        startRefresh();
    }
    emit refreshFinished();
    // Called after a further run has been started, so a callback that asks for a refresh now joins
    // the queue instead of starting a second run beside it.
    for (const std::function<void()>& waiter : waiters)
        waiter();
}

void DiskStore::showInFinder(const Partition& partition)
{
    // A partition that is not mounted has no folder, and the call does nothing.
    if (partition.mountPoint)
        m_services.opener.openFolder(*partition.mountPoint);
}

void DiskStore::startFormat(const FormatRequest& request, FSChoice choice, const QString& name,
                            PartitionScheme scheme)
{
    // APFS overrides the scheme the caller passed; it has to happen before the action captures the
    // value.
    if (choice == FSChoice::apfs)
        scheme = PartitionScheme::gpt;
    // Cleaned for the chosen file system, so the busy text and the workflow use the same name.
    const QString cleaned = NameCleaning::cleanedName(name, choice);
    // The target may be a disk or a partition; disk() finds the containing disk for both, so a
    // lock also covers each partition on it.
    if (std::optional<Disk> found = disk(request.targetID); found && isLocked(*found)) {
        setErrorText(QStringLiteral("„") + found->name
                     + QStringLiteral("“ ist gegen Formatieren gesperrt. Hebe zuerst die Sperre auf."));
        appendNote(QStringLiteral("Formatieren abgelehnt: ") + found->id + QStringLiteral(" ist gesperrt"));
        return;
    }
    perform(QStringLiteral("„") + cleaned + QStringLiteral("“ wird formatiert (") + traits(choice).label
                + QStringLiteral(") …"),
            [request, choice, cleaned, scheme](const ActionContext& context) {
                return FormatWorkflow::format(context, request, choice, cleaned, scheme);
            });
}

void DiskStore::perform(const QString& busyText, Action action)
{
    // The busy text doubles as the mark that an action is running: a second one is dropped without
    // a message until it is cleared.
    if (m_busyText)
        return;
    setBusyText(busyText);
    setErrorText(std::nullopt);
    // Tools and backend are copied in at the start, so a driver chosen while the action runs does
    // not affect it.
    ActionContext context(*this, CommandForms(m_services.runner, m_services.admin), tools(), m_backend,
                          m_services.deviceAccessible);
    platform::WorkerQueue::run<std::optional<QString>>(
        this, [context, action = std::move(action)] { return action(context); },
        [this](std::optional<QString> message) {
            // The busy text stays until a refresh begun after the action has ended. The next
            // action therefore starts from the new list, and the message appears together with it.
            // If a refresh is already running, this one waits for the run after it.
            refresh([this, message] {
                setBusyText(std::nullopt);
                if (message)
                    setErrorText(message);
            });
        });
}

} // namespace brelvaro::model
