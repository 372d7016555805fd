/*
 * Keeps named files in one folder whose location is fixed at construction. Every access by name
 * goes through pathOf(), so a missing location and an unsuitable name fail alike: false or none,
 * with the disk untouched.
 */
#include "app/platform/FileSharedContainer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace brelvaro::platform {

FileSharedContainer::FileSharedContainer()
    : FileSharedContainer(locationFromEnvironment())
{
}

FileSharedContainer::FileSharedContainer(std::optional<QString> location)
    : m_location(std::move(location))
{
}

std::optional<QString> FileSharedContainer::locationFromEnvironment()
{
    // Asked separately because isEmpty() alone could not tell an unset variable from an empty one.
    if (qEnvironmentVariableIsSet("BRELVARO_CONTAINER")) {
        QString setting = qEnvironmentVariable("BRELVARO_CONTAINER");
        if (setting.isEmpty())
            return std::nullopt;
        return setting;
    }
    return QStringLiteral("/var/lib/brelvaro");
}

std::optional<QString> FileSharedContainer::pathOf(const QString& name) const
{
    // Only a single path component passes: "a/b" and ".." are refused, so the result names an
    // entry directly in the folder.
    if (!m_location || name.isEmpty() || name.contains(u'/') || name == u"." || name == u"..")
        return std::nullopt;
    return *m_location + u'/' + name;
}

bool FileSharedContainer::contains(const QString& name) const
{
    std::optional<QString> path = pathOf(name);
    return path && QFileInfo::exists(*path);
}

std::optional<QByteArray> FileSharedContainer::read(const QString& name) const
{
    std::optional<QString> path = pathOf(name);
    if (!path)
        return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

bool FileSharedContainer::write(const QString& name, const QByteArray& bytes)
{
    std::optional<QString> path = pathOf(name);
    if (!path || !QDir().mkpath(*m_location))
        return false;
    // Written beside and renamed over: the driver sees the old file or the new one.
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Set before commit(), so the file already has mode 0644 when it appears under its final name.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                        | QFileDevice::ReadOther);
    // After a short write commit() is skipped; QSaveFile then discards its temporary file and the
    // old content stays.
    return file.write(bytes) == bytes.size() && file.commit();
}

bool FileSharedContainer::remove(const QString& name)
{
    std::optional<QString> path = pathOf(name);
    if (!path)
        return false;
    // Removal also fails for a missing file; the second test turns that into success.
    return QFile::remove(*path) || !QFileInfo::exists(*path);
}

} // namespace brelvaro::platform
