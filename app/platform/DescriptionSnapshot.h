#pragma once
// The descriptions of every block device at one moment, keyed by identifier
// (sdb, sdb1, loop3p2): dictionaries with the keys the disk manager reads
// (DADeviceProtocol, DAMediaSize, DAVolumeKind, DAVolumePath, …). A value.
#include <optional>

#include <QByteArray>
#include <QStringList>
#include <QVariantMap>

namespace brelvaro::platform {

class DescriptionSnapshot {
public:
    DescriptionSnapshot() = default;
    explicit DescriptionSnapshot(QVariantMap descriptions);

    // From the property list of `brelvaro-diskutil info -plist -all`; none
    // when it is no dictionary. Entries that are no dictionaries are left out.
    static std::optional<DescriptionSnapshot> parse(const QByteArray& propertyList);

    std::optional<QVariantMap> description(const QString& identifier) const;
    QStringList identifiers() const { return m_descriptions.keys(); }

    bool operator==(const DescriptionSnapshot&) const = default;

private:
    QVariantMap m_descriptions;
};

} // namespace brelvaro::platform
