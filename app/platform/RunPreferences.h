#pragma once
// The user's preferences with "showImages" held for this run only: while
// held, reading it gives the run's value and setting it changes only that
// value, so the stored choice stays as it was. Every other key passes
// through to the stored preferences.
#include <optional>

#include "app/platform/Preferences.h"

namespace brelvaro::platform {

class RunPreferences final : public Preferences {
public:
    explicit RunPreferences(Preferences& stored);

    // From now until the app quits, images are listed or not as given here.
    void holdShowImages(bool show);

    bool showImages() const override;
    void setShowImages(bool show) override;
    QString backend() const override;
    void setBackend(const QString& backend) override;
    QStringList lockedDisks() const override;
    void setLockedDisks(const QStringList& keys) override;
    QMap<QString, QString> ownMounts() const override;
    void setOwnMounts(const QMap<QString, QString>& mounts) override;

private:
    Preferences& m_stored;
    std::optional<bool> m_heldShowImages;
};

} // namespace brelvaro::platform
