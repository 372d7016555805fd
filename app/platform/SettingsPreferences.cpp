/*
 * Stores the preferences in an INI file through QSettings and checks the type of each value on the
 * way back. Getters turn a missing or unsuitable value into false or an empty result, and setters
 * all go through write, which syncs after each change.
 */
#include "app/platform/SettingsPreferences.h"

namespace brelvaro::platform {

namespace {

// Getter and setter share these names; changing one leaves values already stored under the old
// name unread.
const QString showImagesKey = QStringLiteral("showImages");
const QString backendKey = QStringLiteral("backend");
const QString lockedDisksKey = QStringLiteral("lockedDisks");
const QString ownMountsKey = QStringLiteral("ownMounts");

bool isText(const QVariant& value)
{
    return value.typeId() == QMetaType::QString;
}

} // namespace

SettingsPreferences::SettingsPreferences()
    : m_settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Brelvaro"), QStringLiteral("Brelvaro"))
{
}

SettingsPreferences::SettingsPreferences(const QString& filePath)
    : m_settings(filePath, QSettings::IniFormat)
{
}

bool SettingsPreferences::showImages() const
{
    // A bool written to an INI file reads back as the text "true" or "false".
    QVariant value = m_settings.value(showImagesKey);
    // Covers a value that QSettings still holds as a bool instead of the file's text.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // Only the exact text "true" counts; "1" or "True" reads as false.
    return isText(value) && value.toString() == u"true";
}

void SettingsPreferences::setShowImages(bool show)
{
    write(showImagesKey, show);
}

QString SettingsPreferences::backend() const
{
    QVariant value = m_settings.value(backendKey);
    return isText(value) ? value.toString() : QString();
}

void SettingsPreferences::setBackend(const QString& backend)
{
    write(backendKey, backend);
}

QStringList SettingsPreferences::lockedDisks() const
{
    // An INI file keeps no list type: a one-element list reads back as its
    // text, a longer one as a list (elements with commas are quoted).
    QVariant value = m_settings.value(lockedDisksKey);
    // For text, toStringList gives a list with that one element, so a single stored key "a"
    // returns as ["a"].
    if (value.typeId() == QMetaType::QStringList || isText(value))
        return value.toStringList();
    return {};
}

void SettingsPreferences::setLockedDisks(const QStringList& keys)
{
    write(lockedDisksKey, keys);
}

QMap<QString, QString> SettingsPreferences::ownMounts() const
{
    QVariant value = m_settings.value(ownMountsKey);
    QMap<QString, QString> mounts;
    if (value.typeId() != QMetaType::QVariantMap)
        return mounts;
    const QVariantMap stored = value.toMap();
    for (auto entry = stored.begin(); entry != stored.end(); ++entry) {
        // One value that is not text discards the entries already collected as well, so callers
        // get the whole map or an empty one.
        if (!isText(entry.value()))
            return {};
        mounts.insert(entry.key(), entry.value().toString());
    }
    return mounts;
}

void SettingsPreferences::setOwnMounts(const QMap<QString, QString>& mounts)
{
    // Rebuilt as a QVariantMap because that is the only type ownMounts accepts when reading.
    QVariantMap stored;
    for (auto entry = mounts.begin(); entry != mounts.end(); ++entry)
        stored.insert(entry.key(), entry.value());
    write(ownMountsKey, stored);
}

void SettingsPreferences::write(const QString& key, const QVariant& value)
{
    m_settings.setValue(key, value);
    // Writes the change to the file now rather than when QSettings next does so by itself.
    m_settings.sync();
}

} // namespace brelvaro::platform
