/*
 * Derives a disk's symbol from its kind and bus, and the key under which its lock is stored.
 */
#include "app/model/Disk.h"

#include <QLocale>

namespace brelvaro::model {

QString Disk::symbolName() const
{
    if (isImage)
        return QStringLiteral("opticaldiscdrive");
    if (bus.contains(QLatin1String("Secure Digital"), Qt::CaseInsensitive)
        || bus.contains(QLatin1String("SD"), Qt::CaseInsensitive))
        return QStringLiteral("sdcard");
    return QStringLiteral("externaldrive");
}

QString Disk::lockKeyOf(const QString& name, std::int64_t size, const QByteArray& guid)
{
    // Name "Stick", size 1000 and the guid bytes 0A FF give "Stick|1000|0aff".
    return name + u'|' + QString::number(size) + u'|' + QString::fromLatin1(guid.toHex());
}

} // namespace brelvaro::model
