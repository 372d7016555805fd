/*
 * Converts between libplist's node trees and Qt values by two recursive functions, one for each
 * direction. Reading parses the bytes into a tree, copies it into a QVariant and frees the tree;
 * writing builds a tree from the QVariant, prints it as XML and frees it. Conversion is all or
 * nothing: one element without a counterpart, however deep, makes the whole result empty.
 */
#include "app/platform/PropertyList.h"

#include <cstdlib>
#include <limits>
#include <memory>
#include <plist/plist.h>

#include <QDateTime>

namespace brelvaro::platform {

namespace {

// Frees the root together with all nodes below it, so only a root may be put into a Node.
struct PlistFree {
    void operator()(void* node) const { plist_free(plist_t(node)); }
};
using Node = std::unique_ptr<void, PlistFree>;

// Seconds between 1970 and 2001, where property-list dates count from.
constexpr qint64 appleEpochSeconds = 978307200;

// Copies the node's content and leaves the node itself with its owner; strings, data and keys that
// libplist allocates for the caller are freed here.
std::optional<QVariant> toVariant(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return QVariant(value != 0);
    }
    case PLIST_UINT: {
        // libplist 2.2 keeps every integer in one unsigned type; negative
        // values come back in two's complement.
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        // The cast restores the sign: 18446744073709551615 becomes -1. An unsigned value from 2^63
        // upward therefore also reads as negative.
        return QVariant(qint64(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return QVariant(value);
    }
    case PLIST_STRING: {
        char* value = nullptr;
        plist_get_string_val(node, &value);
        QString text = QString::fromUtf8(value ? value : "");
        std::free(value);
        return QVariant(text);
    }
    case PLIST_DATA: {
        char* value = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &value, &length);
        // Built with the explicit length, so zero bytes inside the data are kept.
        QByteArray bytes(value ? value : "", qsizetype(length));
        std::free(value);
        return QVariant(bytes);
    }
    case PLIST_DATE: {
        int32_t seconds = 0;
        int32_t microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        // For 10 seconds and 500000 microseconds this gives (978307200 + 10) * 1000 + 500 =
        // 978307210500 ms; fractions of a millisecond are dropped.
        return QVariant(QDateTime::fromMSecsSinceEpoch((appleEpochSeconds + seconds) * 1000 + microseconds / 1000,
                                                       Qt::UTC));
    }
    case PLIST_ARRAY: {
        QVariantList elements;
        for (uint32_t index = 0; index < plist_array_get_size(node); ++index) {
            std::optional<QVariant> element = toVariant(plist_array_get_item(node, index));
            if (!element)
                return std::nullopt;
            elements.append(*element);
        }
        return QVariant(elements);
    }
    case PLIST_DICT: {
        QVariantMap entries;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iterator, &key, &value);
            // A null key marks the end of the dictionary. The key is a copy to be freed here,
            // whereas the value still belongs to the dictionary.
            if (!key)
                break;
            QString name = QString::fromUtf8(key);
            std::free(key);
            std::optional<QVariant> converted = toVariant(value);
            if (!converted) {
                // The iterator needs its own free on this early return too, as no owner object
                // holds it.
                std::free(iterator);
                return std::nullopt;
            }
            entries.insert(name, *converted);
        }
        std::free(iterator);
        return QVariant(entries);
    }
    default:
        return std::nullopt;
    }
}

// Returns a new tree that the caller owns, or null when the value or something inside it has no
// property-list form.
plist_t fromVariant(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        // A negative number is passed in two's complement, the same form toVariant turns back: -1
        // goes in as 18446744073709551615.
        return plist_new_uint(value.toULongLong());
    case QMetaType::Double:
        return plist_new_real(value.toDouble());
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::QByteArray: {
        QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
    }
    case QMetaType::QDateTime: {
        qint64 milliseconds = value.toDateTime().toMSecsSinceEpoch() - appleEpochSeconds * 1000;
        // Splits the distance from 2001 into whole seconds and a rest in microseconds: 1500 ms
        // becomes 1 and 500000. Before 2001 both parts are zero or negative.
        return plist_new_date(int32_t(milliseconds / 1000), int32_t(milliseconds % 1000 * 1000));
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        plist_t array = plist_new_array();
        for (const QVariant& element : value.toList()) {
            plist_t node = fromVariant(element);
            if (!node) {
                // Also frees the elements appended so far, since the array owns them.
                plist_free(array);
                return nullptr;
            }
            plist_array_append_item(array, node);
        }
        return array;
    }
    case QMetaType::QVariantMap: {
        plist_t dictionary = plist_new_dict();
        const QVariantMap entries = value.toMap();
        for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
            plist_t node = fromVariant(entry.value());
            if (!node) {
                plist_free(dictionary);
                return nullptr;
            }
            // The dictionary takes over the node, so it must not be freed separately.
            plist_dict_set_item(dictionary, entry.key().toUtf8().constData(), node);
        }
        return dictionary;
    }
    default:
        return nullptr;
    }
}

} // namespace

std::optional<QVariant> PropertyList::parse(const QByteArray& bytes)
{
    // libplist takes the length as 32 bits; a longer input would be cut by the cast below.
    if (bytes.isEmpty() || bytes.size() > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.constData(), uint32_t(bytes.size()), &root);
    if (!root)
        return std::nullopt;
    // Frees the tree on return, after toVariant has copied everything out of it.
    Node owner(root);
    return toVariant(root);
}

std::optional<QVariantMap> PropertyList::parseDictionary(const QByteArray& bytes)
{
    std::optional<QVariant> value = parse(bytes);
    if (!value || value->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value->toMap();
}

// An unsupported value gives an empty array, which callers can tell from real output because XML
// is never empty.
QByteArray PropertyList::toXml(const QVariant& value)
{
    plist_t root = fromVariant(value);
    if (!root)
        return {};
    Node owner(root);
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    // Copies the text, so libplist's buffer can be released right after.
    QByteArray bytes(xml, qsizetype(length));
    plist_to_xml_free(xml);
    return bytes;
}

} // namespace brelvaro::platform
