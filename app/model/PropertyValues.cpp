/*
 * Looks up a key and checks the stored type before reading it, because QVariant would otherwise
 * convert: the text "12" would pass as the number 12. Missing keys and wrong types give the same
 * fallback, so callers need no checks of their own.
 */
#include "app/model/PropertyValues.h"

namespace brelvaro::model {

QString PropertyValues::text(const QVariantMap& map, const QString& key)
{
    return isText(map, key) ? map.value(key).toString() : QString();
}

// Tells an empty text that is present from a missing one, which text() cannot.
bool PropertyValues::isText(const QVariantMap& map, const QString& key)
{
    auto found = map.constFind(key);
    return found != map.constEnd() && found->typeId() == QMetaType::QString;
}

std::int64_t PropertyValues::number(const QVariantMap& map, const QString& key)
{
    auto found = map.constFind(key);
    if (found == map.constEnd())
        return 0;
    // Only integer types count; a boolean or a floating-point value gives 0.
    switch (found->typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return found->toLongLong();
    default:
        return 0;
    }
}

std::optional<bool> PropertyValues::flag(const QVariantMap& map, const QString& key)
{
    auto found = map.constFind(key);
    if (found == map.constEnd() || found->typeId() != QMetaType::Bool)
        return std::nullopt;
    return found->toBool();
}

QByteArray PropertyValues::bytes(const QVariantMap& map, const QString& key)
{
    auto found = map.constFind(key);
    if (found == map.constEnd() || found->typeId() != QMetaType::QByteArray)
        return QByteArray();
    return found->toByteArray();
}

// Items that are not dictionaries are skipped, so the list can be shorter than the array. An empty
// array gives an empty list, not none.
std::optional<QList<QVariantMap>> PropertyValues::dictionaries(const QVariantMap& map, const QString& key)
{
    auto found = map.constFind(key);
    if (found == map.constEnd() || found->typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QList<QVariantMap> list;
    for (const QVariant& item : found->toList()) {
        if (item.typeId() == QMetaType::QVariantMap)
            list.append(item.toMap());
    }
    return list;
}

} // namespace brelvaro::model
