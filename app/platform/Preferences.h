#pragma once
// The app's four preferences as stored, each read back with the type it was
// written with: a missing key or a value of another type reads as the
// empty value given here. What a value means (which backend, which disks)
// is the model's business.
#include <QMap>
#include <QString>
#include <QStringList>

namespace brelvaro::platform {

class Preferences {
public:
    virtual ~Preferences() = default;

    virtual bool showImages() const = 0; // false when absent
    virtual void setShowImages(bool show) = 0;
    virtual QString backend() const = 0; // empty when absent
    virtual void setBackend(const QString& backend) = 0;
    virtual QStringList lockedDisks() const = 0; // the stored order
    virtual void setLockedDisks(const QStringList& keys) = 0;
    // Empty when absent or when any value is not text.
    virtual QMap<QString, QString> ownMounts() const = 0;
    virtual void setOwnMounts(const QMap<QString, QString>& mounts) = 0;
};

} // namespace brelvaro::platform
