/*
 * Turns a property list into a map of dictionaries and answers lookups from it. An odd entry costs
 * only itself, while an unreadable top level costs the whole snapshot.
 */
#include "app/platform/DescriptionSnapshot.h"

#include "app/platform/PropertyList.h"

namespace brelvaro::platform {

DescriptionSnapshot::DescriptionSnapshot(QVariantMap descriptions)
    : m_descriptions(std::move(descriptions))
{
}

std::optional<DescriptionSnapshot> DescriptionSnapshot::parse(const QByteArray& propertyList)
{
    std::optional<QVariantMap> top = PropertyList::parseDictionary(propertyList);
    if (!top)
        return std::nullopt;
    QVariantMap descriptions;
    for (auto entry = top->begin(); entry != top->end(); ++entry) {
        // Checked here because toMap() in description() would turn a string or a number into an
        // empty map instead of failing.
        if (entry.value().typeId() == QMetaType::QVariantMap)
            descriptions.insert(entry.key(), entry.value());
    }
    return DescriptionSnapshot(std::move(descriptions));
}

std::optional<QVariantMap> DescriptionSnapshot::description(const QString& identifier) const
{
    auto found = m_descriptions.constFind(identifier);
    if (found == m_descriptions.constEnd())
        return std::nullopt;
    return found.value().toMap();
}

} // namespace brelvaro::platform
