#pragma once
// Reading property-list and description values by key, a value of the wrong
// type counting as missing: text becomes empty, numbers 0, booleans none.
#include <cstdint>
#include <optional>

#include <QVariantMap>

namespace brelvaro::model {

class PropertyValues {
public:
    static QString text(const QVariantMap& map, const QString& key);
    static bool isText(const QVariantMap& map, const QString& key);
    static std::int64_t number(const QVariantMap& map, const QString& key);
    static std::optional<bool> flag(const QVariantMap& map, const QString& key);
    static QByteArray bytes(const QVariantMap& map, const QString& key);
    // The dictionaries of an array; none when the key holds no array.
    static std::optional<QList<QVariantMap>> dictionaries(const QVariantMap& map, const QString& key);
};

} // namespace brelvaro::model
