/*
 * Forwards preferences to another Preferences object, except that showImages can be covered by a
 * value kept in memory. Once that value is set, reads and writes of showImages stay with it until
 * this object is destroyed.
 */
#include "app/platform/RunPreferences.h"

namespace brelvaro::platform {

// Keeps only a reference, so stored must outlive this object.
RunPreferences::RunPreferences(Preferences& stored)
    : m_stored(stored)
{
}

void RunPreferences::holdShowImages(bool show)
{
    m_heldShowImages = show;
}

bool RunPreferences::showImages() const
{
    // Tests whether a value is held, not what it is: a held false also wins over a stored true.
    return m_heldShowImages ? *m_heldShowImages : m_stored.showImages();
}

void RunPreferences::setShowImages(bool show)
{
    if (m_heldShowImages)
        m_heldShowImages = show;
    else
        m_stored.setShowImages(show);
}

QString RunPreferences::backend() const
{
    return m_stored.backend();
}

void RunPreferences::setBackend(const QString& backend)
{
    m_stored.setBackend(backend);
}

QStringList RunPreferences::lockedDisks() const
{
    return m_stored.lockedDisks();
}

void RunPreferences::setLockedDisks(const QStringList& keys)
{
    m_stored.setLockedDisks(keys);
}

QMap<QString, QString> RunPreferences::ownMounts() const
{
    return m_stored.ownMounts();
}

void RunPreferences::setOwnMounts(const QMap<QString, QString>& mounts)
{
    m_stored.setOwnMounts(mounts);
}

} // namespace brelvaro::platform
