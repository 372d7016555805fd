#pragma once
// The preferences in a QSettings file: by default the user's
// ~/.config/Brelvaro/Brelvaro.conf, or a file of the caller's choice. Every
// change is written through at once.
#include <QSettings>

#include "app/platform/Preferences.h"

namespace brelvaro::platform {

class SettingsPreferences final : public Preferences {
public:
    SettingsPreferences();
    explicit SettingsPreferences(const QString& filePath);

    bool showImages() const override;
    void setShowImages(bool show) override;
    QString backend() const override;
    void setBackend(const QString& backend) override;
    QStringList lockedDisks() const override;
    void setLockedDisks(const QStringList& keys) override;
    QMap<QString, QString> ownMounts() const override;
    void setOwnMounts(const QMap<QString, QString>& mounts) override;

private:
    void write(const QString& key, const QVariant& value);

    mutable QSettings m_settings;
};

} // namespace brelvaro::platform
