#pragma once
// Builds the list of external disks of one refresh from the tool's listing,
// the device descriptions and the mount table, and repairs a selection
// against it. The remembered mounts of the driver (ownMounts) that no
// longer match are reported back so that the store forgets them.
#include <optional>

#include <QList>
#include <QMap>
#include <QStringList>
#include <QVariantMap>

#include "app/model/Disk.h"
#include "app/platform/DescriptionSnapshot.h"
#include "app/platform/MountEntry.h"

namespace brelvaro::model {

class Inventory {
public:
    Inventory(const QVariantMap& listing, const platform::DescriptionSnapshot& descriptions,
              const QList<platform::MountEntry>& mounts, const QMap<QString, QString>& ownMounts, bool showImages);

    // None when the listing has no "AllDisksAndPartitions" array.
    std::optional<QList<Disk>> build();
    const QStringList& staleOwnMounts() const { return m_staleOwnMounts; }

    // The selection kept when it still names a disk or partition; else the
    // first visible partition of the first disk, that disk, or none.
    static std::optional<QString> repairedSelection(const QList<Disk>& disks, const std::optional<QString>& selection);

private:
    std::optional<Disk> buildDisk(const QVariantMap& entry);
    std::optional<Partition> buildPartition(const QString& id, const std::optional<QString>& content);
    void applyContainer(Partition& partition) const;
    const platform::MountEntry* mountOf(const QString& id, const QVariantMap& description) const;

    const QVariantMap& m_listing;
    const platform::DescriptionSnapshot& m_descriptions;
    const QList<platform::MountEntry>& m_mounts;
    const QMap<QString, QString>& m_ownMounts;
    const bool m_showImages;
    QList<QVariantMap> m_entries;
    QStringList m_staleOwnMounts;
};

} // namespace brelvaro::model
