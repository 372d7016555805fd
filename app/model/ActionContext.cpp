/*
 * Carries what an action does on a worker thread over to the store's thread. Log entries, notes
 * and forgotten mounts are queued there and the action goes on at once, while the two questions
 * about a disk and its lock hold the action until the answer is in.
 */
#include "app/model/ActionContext.h"

#include <unistd.h>

#include <QFile>
#include <QMetaObject>
#include <QThread>

#include "app/model/DiskStore.h"

namespace brelvaro::model {

ActionContext::ActionContext(DiskStore& store, CommandForms forms, Tools tools, DriverBackend backend,
                             std::function<bool(const QString&)> deviceAccessible)
    : m_store(&store)
    , m_forms(std::move(forms))
    , m_tools(std::move(tools))
    , m_backend(backend)
    , m_deviceAccessible(std::move(deviceAccessible))
{
}

bool ActionContext::deviceAccessible(const QString& devicePath) const
{
    // The check handed in at construction decides alone when there is one; the test below it is
    // the fallback for an empty function.
    if (m_deviceAccessible)
        return m_deviceAccessible(devicePath);
    // brelvaro-diskutil mounts and unmounts only as root, so the check's line
    // runs plainly only there.
    return ::geteuid() == 0 && ::access(QFile::encodeName(devicePath).constData(), R_OK | W_OK) == 0;
}

void ActionContext::appendLog(const QString& title, const platform::ShellResult& result) const
{
    // Title and result are captured by value, because the queued call runs after this method has
    // returned.
    QMetaObject::invokeMethod(m_store, [store = m_store, title, result] {
        if (store)
            store->appendLog(title, result);
    }, Qt::QueuedConnection);
}

void ActionContext::appendNote(const QString& text) const
{
    QMetaObject::invokeMethod(m_store, [store = m_store, text] {
        if (store)
            store->appendNote(text);
    }, Qt::QueuedConnection);
}

void ActionContext::forgetOwnMount(const QString& id) const
{
    QMetaObject::invokeMethod(m_store, [store = m_store, id] {
        if (store)
            store->forgetOwnMount(id);
    }, Qt::QueuedConnection);
}

std::optional<Disk> ActionContext::currentDisk(const QString& containing) const
{
    std::optional<Disk> disk;
    auto ask = [&] {
        if (m_store)
            disk = m_store->disk(containing);
    };
    // A blocking queued call to the thread one is already on would wait for itself forever, so on
    // the store's own thread the question is asked directly. Either way ask has ended before the
    // local it fills by reference is returned.
    if (m_store && m_store->thread() != QThread::currentThread())
        QMetaObject::invokeMethod(m_store, ask, Qt::BlockingQueuedConnection);
    else
        ask();
    return disk;
}

bool ActionContext::isLockedNow(const QString& lockKey) const
{
    // Reads the lock set at the moment of the call, so a lock put on after DiskStore::startFormat
    // made its own check is still seen.
    bool locked = false;
    auto ask = [&] {
        if (m_store)
            locked = m_store->lockedKeys().contains(lockKey);
    };
    if (m_store && m_store->thread() != QThread::currentThread())
        QMetaObject::invokeMethod(m_store, ask, Qt::BlockingQueuedConnection);
    else
        ask();
    return locked;
}

} // namespace brelvaro::model
