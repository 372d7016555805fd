#pragma once
// Notices that the set of block devices or of mounts changed. Signals are
// delivered on the thread that made the object (the main thread); bursts are
// passed on as they come, debouncing is the model's business.
#include <QObject>
#include <QString>

namespace brelvaro::platform {

class DiskEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // action: "add", "remove", "change", …; device: the kernel's name (sdb1, loop3).
    void deviceChanged(const QString& action, const QString& device);
    void mountsChanged();
};

} // namespace brelvaro::platform
