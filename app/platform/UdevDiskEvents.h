#pragma once
// Device and mount events on Linux. Devices: a libudev monitor of the block
// subsystem, listening to udevd ("udev" source) where it runs, so that its
// database is complete when the event arrives, or straight to the kernel's
// uevents ("kernel" source) where it does not (containers, rescue systems).
// Mounts: /proc/self/mountinfo signals every change of the table with
// POLLPRI. Both are watched by socket notifiers of the creating thread.
#include <QString>

#include "app/platform/DiskEvents.h"

struct udev;
struct udev_monitor;
class QSocketNotifier;

namespace brelvaro::platform {

class UdevDiskEvents final : public DiskEvents {
    Q_OBJECT
public:
    explicit UdevDiskEvents(QObject* parent = nullptr);
    ~UdevDiskEvents() override;

    QString source() const { return m_source; } // "udev" or "kernel"; empty when no monitor
    bool watchesMounts() const { return m_mountInfo >= 0; }

private:
    void receiveDevices();

    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    QString m_source;
    int m_mountInfo = -1;
};

} // namespace brelvaro::platform
