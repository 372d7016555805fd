#include "app/platform/UdevDiskEvents.h"

#include <fcntl.h>
#include <libudev.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace brelvaro::platform {

namespace {

// udevd's control socket exists exactly while it runs.
bool udevdRuns()
{
    return ::access("/run/udev/control", F_OK) == 0;
}

} // namespace

UdevDiskEvents::UdevDiskEvents(QObject* parent)
    : DiskEvents(parent)
{
    m_udev = udev_new();
    const char* source = udevdRuns() ? "udev" : "kernel";
    if (m_udev)
        m_monitor = udev_monitor_new_from_netlink(m_udev, source);
    if (m_monitor && udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "block", nullptr) >= 0
        && udev_monitor_enable_receiving(m_monitor) >= 0) {
        m_source = QString::fromLatin1(source);
        auto* notifier = new QSocketNotifier(udev_monitor_get_fd(m_monitor), QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &UdevDiskEvents::receiveDevices);
    }

    // The table's poll reports POLLPRI (with POLLERR) once after each change;
    // it never reports readable data, so only that condition is watched.
    m_mountInfo = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (m_mountInfo >= 0) {
        auto* notifier = new QSocketNotifier(m_mountInfo, QSocketNotifier::Exception, this);
        connect(notifier, &QSocketNotifier::activated, this, &DiskEvents::mountsChanged);
    }
}

UdevDiskEvents::~UdevDiskEvents()
{
    // The notifiers are children and go first, before the descriptors they watch.
    qDeleteAll(findChildren<QSocketNotifier*>());
    if (m_mountInfo >= 0)
        ::close(m_mountInfo);
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    if (m_udev)
        udev_unref(m_udev);
}

void UdevDiskEvents::receiveDevices()
{
    // The monitor's socket does not block: take every waiting event.
    while (udev_device* device = udev_monitor_receive_device(m_monitor)) {
        const char* action = udev_device_get_action(device);
        const char* name = udev_device_get_sysname(device);
        QString actionText = QString::fromLatin1(action ? action : "");
        QString nameText = QString::fromLocal8Bit(name ? name : "");
        udev_device_unref(device);
        emit deviceChanged(actionText, nameText);
    }
}

} // namespace brelvaro::platform
