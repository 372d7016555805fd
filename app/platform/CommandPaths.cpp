/*
 * Resolves a bare program name to an absolute path by probing an ordered directory list, where the
 * first match wins. Nothing is cached, so a directory put first counts from the next lookup on.
 */
#include "app/platform/CommandPaths.h"

#include <QFileInfo>

namespace brelvaro::platform {

CommandPaths::CommandPaths()
    : CommandPaths(QStringList{QStringLiteral("/usr/libexec/brelvaro"), QStringLiteral("/usr/local/bin"),
                               QStringLiteral("/usr/bin"), QStringLiteral("/usr/local/sbin"),
                               QStringLiteral("/usr/sbin"), QStringLiteral("/bin"), QStringLiteral("/sbin")})
{
}

CommandPaths::CommandPaths(QStringList directories)
    : m_directories(std::move(directories))
{
}

void CommandPaths::putFirst(const QString& directory)
{
    // Removing before prepending keeps the directory listed once: putting /usr/bin first moves it
    // instead of doubling it.
    m_directories.removeAll(directory);
    m_directories.prepend(directory);
}

QString CommandPaths::find(const QString& name) const
{
    for (const QString& directory : m_directories) {
        QFileInfo candidate(directory + u'/' + name);
        if (candidate.isFile() && candidate.isExecutable())
            return candidate.absoluteFilePath();
    }
    return QStringLiteral("/usr/bin/") + name;
}

} // namespace brelvaro::platform
