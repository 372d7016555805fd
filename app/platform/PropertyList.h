#pragma once
// Property lists as Qt values, through libplist: the XML and binary forms
// are read, XML is written. Dictionaries become QVariantMap, arrays
// QVariantList, strings QString, integers qint64, reals double, booleans
// bool, data QByteArray and dates QDateTime.
#include <optional>

#include <QByteArray>
#include <QVariant>

namespace brelvaro::platform {

class PropertyList {
public:
    // None when the bytes are no property list.
    static std::optional<QVariant> parse(const QByteArray& bytes);
    // None when the top level is not a dictionary, as the app always expects one.
    static std::optional<QVariantMap> parseDictionary(const QByteArray& bytes);
    // The XML form; empty for a value that has no property-list form.
    static QByteArray toXml(const QVariant& value);
};

} // namespace brelvaro::platform
