/*
 * Holds the preferences in public fields, so a test can seed them before the code under test reads
 * them and inspect them afterwards. Only the setters raise the shared counter; assigning a field
 * directly does not.
 */
#pragma once
// Preferences kept in memory, read back as written. Counts the writes.
#include "app/platform/Preferences.h"

class MemoryPreferences final : public brelvaro::platform::Preferences {
public:
    bool storedShowImages = false;
    QString storedBackend;
    QStringList storedLockedDisks;
    QMap<QString, QString> storedOwnMounts;
    int writes = 0;

    bool showImages() const override { return storedShowImages; }
    // A setter counts even when the value stays the same.
    void setShowImages(bool show) override { storedShowImages = show, ++writes; }
    QString backend() const override { return storedBackend; }
    void setBackend(const QString& backend) override { storedBackend = backend, ++writes; }
    QStringList lockedDisks() const override { return storedLockedDisks; }
    void setLockedDisks(const QStringList& keys) override { storedLockedDisks = keys, ++writes; }
    QMap<QString, QString> ownMounts() const override { return storedOwnMounts; }
    void setOwnMounts(const QMap<QString, QString>& mounts) override { storedOwnMounts = mounts, ++writes; }
};
