/*
 * Derives what the user reads about a partition's format from its file system and partition type.
 * A recognised file system wins over the partition type, which serves as a fallback.
 */
#include "app/model/Partition.h"

namespace brelvaro::model {

// A mount by our driver counts as NTFS even when fsType is empty or unknown.
bool Partition::isNTFS() const
{
    return fsType == u"ntfs" || fsType == u"brelvaro" || fsType.contains(u"ufsd") || mountedByDriver;
}

// Unlisted kinds are shown in upper case, so vfat becomes VFAT; an empty kind stays empty, which
// formatLabel() takes as no file system.
QString Partition::fileSystemName(const QString& kind)
{
    if (kind == u"ntfs" || kind == u"brelvaro")
        return QStringLiteral("NTFS");
    if (kind == u"exfat")
        return QStringLiteral("exFAT");
    if (kind == u"msdos")
        return QStringLiteral("FAT");
    if (kind == u"hfs")
        return QStringLiteral("Mac OS Extended");
    if (kind == u"apfs")
        return QStringLiteral("APFS");
    if (kind.isEmpty())
        return QString();
    if (kind.contains(u"ufsd"))
        return QStringLiteral("NTFS");
    return kind.toUpper();
}

QString Partition::formatLabel() const
{
    if (isNTFS())
        return QStringLiteral("NTFS");
    if (!fsName.isEmpty())
        return fsName;
    // Reached only without a recognised file system, so an EFI partition with a known fsName shows
    // that name instead.
    if (content == u"EFI")
        return QStringLiteral("EFI-Systempartition");
    if (content == u"Apple_APFS")
        return QStringLiteral("APFS");
    if (content == u"Microsoft Basic Data" || content == u"Windows_NTFS")
        return QStringLiteral("Unformatiert");
    if (!content.isEmpty())
        return content;
    return QStringLiteral("Unbekannt");
}

const QStringList& Partition::hiddenContents()
{
    static const QStringList contents{
        QStringLiteral("EFI"),          QStringLiteral("Apple_APFS_Recovery"), QStringLiteral("Apple_APFS_ISC"),
        QStringLiteral("Microsoft Reserved"), QStringLiteral("Apple_Boot"), QStringLiteral("Apple_partition_map"),
        QStringLiteral("Apple_Free"),
    };
    return contents;
}

} // namespace brelvaro::model
