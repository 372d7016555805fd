#pragma once
// Where the programs the app starts live. A program is found by name in a
// fixed list of directories, never along the caller's PATH: the app passes
// only absolute paths to the command runner and to pkexec. Tests put a
// directory of their own first to stand in for a program (a fake pkexec).
#include <QString>
#include <QStringList>

namespace brelvaro::platform {

class CommandPaths {
public:
    CommandPaths(); // the system's directories, ours first
    explicit CommandPaths(QStringList directories);

    void putFirst(const QString& directory);
    const QStringList& directories() const { return m_directories; }

    // The first executable file of that name; when there is none, the name
    // in the last place it would be installed, so that running it reports
    // the missing program.
    QString find(const QString& name) const;

    QString diskutil() const { return find(QStringLiteral("brelvaro-diskutil")); }
    QString kelmscan() const { return find(QStringLiteral("kelmscan")); }
    QString umount() const { return find(QStringLiteral("umount")); }
    QString findmnt() const { return find(QStringLiteral("findmnt")); }
    QString pkexec() const { return find(QStringLiteral("pkexec")); }
    QString adminCompanion() const { return find(QStringLiteral("brelvaro-admin")); }

private:
    QStringList m_directories;
};

} // namespace brelvaro::platform
