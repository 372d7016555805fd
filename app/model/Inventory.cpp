/*
 * Joins three sources into the list of disks: the tool's listing gives the structure, the device
 * descriptions give names and properties, and the mount table tells where a volume is mounted and
 * whether it is writable. build() goes through the entries, buildDisk() filters and fills each
 * disk, and buildPartition() adds its volumes with the help of mountOf() and applyContainer(). The
 * entries are kept in m_entries because an APFS partition finds its volumes in a different entry
 * from its own. Remembered driver mounts that no longer hold are gathered on the way.
 * repairedSelection() works on the finished list alone.
 */
#include "app/model/Inventory.h"

#include <QFileInfo>

#include "app/model/PropertyValues.h"

namespace brelvaro::model {

namespace {

using V = PropertyValues;

// Strips spaces and tabs only, not line breaks. Text made of nothing else gives an empty string,
// because the first loop stops at end.
QString trimmedBlanks(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// The order of the tests decides. Images depend on showImages alone; removable media are listed
// even in an internal device; after that an ejectable or external device is listed. A device that
// does not say whether it is internal counts as internal, so a system disk with a sparse
// description stays hidden.
bool listed(const QVariantMap& description, bool showImages)
{
    const QString protocol = V::text(description, QStringLiteral("DADeviceProtocol"));
    const bool isImage = protocol == u"Disk Image" || protocol == u"Virtual Interface";
    const bool internal = V::flag(description, QStringLiteral("DADeviceInternal")).value_or(true);
    const std::optional<bool> removable = V::flag(description, QStringLiteral("DAMediaRemovable"));
    const std::optional<bool> ejectable = V::flag(description, QStringLiteral("DAMediaEjectable"));
    if (isImage)
        return showImages;
    if (removable.value_or(false))
        return true;
    if (ejectable)
        return *ejectable || !internal;
    return !internal;
}

// Vendor and model are often padded with blanks: "ABC   " and "Disk " give "ABC Disk". The media
// name is used only if both are empty, and a general word after that, so the name is never empty.
// It also goes into the lock key, so a change here can separate disks from their saved locks.
QString nameOf(const QVariantMap& description, bool isImage)
{
    QStringList parts;
    for (const char* key : {"DADeviceVendor", "DADeviceModel"}) {
        QString part = trimmedBlanks(V::text(description, QString::fromLatin1(key)));
        if (!part.isEmpty())
            parts.append(part);
    }
    QString name = parts.join(u' ');
    if (name.isEmpty())
        name = V::text(description, QStringLiteral("DAMediaName")).remove(QStringLiteral(" Media"));
    if (name.isEmpty())
        name = isImage ? QStringLiteral("Disk-Image") : QStringLiteral("Laufwerk");
    return name;
}

} // namespace

Inventory::Inventory(const QVariantMap& listing, const platform::DescriptionSnapshot& descriptions,
                     const QList<platform::MountEntry>& mounts, const QMap<QString, QString>& ownMounts,
                     bool showImages)
    : m_listing(listing)
    , m_descriptions(descriptions)
    , m_mounts(mounts)
    , m_ownMounts(ownMounts)
    , m_showImages(showImages)
{
}

std::optional<QList<Disk>> Inventory::build()
{
    std::optional<QList<QVariantMap>> entries = V::dictionaries(m_listing, QStringLiteral("AllDisksAndPartitions"));
    // None means that the listing could not be read, which differs from an empty list, where no
    // disk qualifies.
    if (!entries)
        return std::nullopt;
    m_entries = *entries;
    // Starts afresh, so that a second build() does not report the same ids twice.
    m_staleOwnMounts.clear();
    QList<Disk> disks;
    for (const QVariantMap& entry : m_entries) {
        if (std::optional<Disk> disk = buildDisk(entry))
            disks.append(*disk);
    }
    return disks;
}

std::optional<Disk> Inventory::buildDisk(const QVariantMap& entry)
{
    // An entry with physical stores is an APFS container, not a device of its own. Its volumes
    // appear through the partition that stores them, so listing it too would show them twice.
    if (!V::isText(entry, QStringLiteral("DeviceIdentifier")) || entry.contains(QStringLiteral("APFSPhysicalStores")))
        return std::nullopt;
    Disk disk;
    disk.id = V::text(entry, QStringLiteral("DeviceIdentifier"));
    std::optional<QVariantMap> description = m_descriptions.description(disk.id);
    if (!description || !listed(*description, m_showImages))
        return std::nullopt;
    disk.bus = V::text(*description, QStringLiteral("DADeviceProtocol"));
    disk.isImage = disk.bus == u"Disk Image" || disk.bus == u"Virtual Interface";
    disk.name = nameOf(*description, disk.isImage);
    disk.size = V::number(entry, QStringLiteral("Size"));
    disk.scheme = V::text(entry, QStringLiteral("Content"));
    disk.lockKey = Disk::lockKeyOf(disk.name, disk.size, V::bytes(*description, QStringLiteral("DADeviceGUID")));

    const QList<QVariantMap> partitions =
        V::dictionaries(entry, QStringLiteral("Partitions")).value_or(QList<QVariantMap>());
    for (const QVariantMap& item : partitions) {
        if (!V::isText(item, QStringLiteral("DeviceIdentifier")))
            continue;
        std::optional<QString> content;
        if (V::isText(item, QStringLiteral("Content")))
            content = V::text(item, QStringLiteral("Content"));
        if (std::optional<Partition> partition =
                buildPartition(V::text(item, QStringLiteral("DeviceIdentifier")), content))
            disk.partitions.append(*partition);
    }
    // A disk without a partition table can carry a file system directly. It then gets one
    // partition with the disk's own id; a disk whose content is "GUID_partition_scheme" but has no
    // partitions stays empty.
    if (partitions.isEmpty() && !disk.scheme.endsWith(QLatin1String("_scheme"))) {
        if (std::optional<Partition> partition = buildPartition(disk.id, std::nullopt))
            disk.partitions.append(*partition);
    }
    return disk;
}

// Searches by device first, as in "/dev/sdb1", then by the remembered mount point, for driver
// mounts whose table entry does not name the device. The pointer leads into m_mounts and is valid
// only as long as that list is unchanged.
const platform::MountEntry* Inventory::mountOf(const QString& id, const QVariantMap& description) const
{
    const QString device = QStringLiteral("/dev/") + id;
    for (const platform::MountEntry& entry : m_mounts) {
        if (entry.from == device)
            return &entry;
    }
    auto remembered = m_ownMounts.constFind(id);
    if (remembered == m_ownMounts.constEnd())
        return nullptr;
    // Only while the device itself still says it is mounted there: another
    // volume mounted at the same place later is not this one.
    if (V::text(description, QStringLiteral("DAVolumePath")) != *remembered)
        return nullptr;
    for (const platform::MountEntry& entry : m_mounts) {
        if (entry.path == *remembered)
            return &entry;
    }
    return nullptr;
}

std::optional<Partition> Inventory::buildPartition(const QString& id, const std::optional<QString>& content)
{
    std::optional<QVariantMap> description = m_descriptions.description(id);
    if (!description)
        return std::nullopt;
    Partition partition;
    partition.id = id;
    partition.fsType = V::text(*description, QStringLiteral("DAVolumeKind"));
    partition.name = V::text(*description, QStringLiteral("DAVolumeName"));
    // The listing's content type wins over the description's, even if it is an empty text.
    partition.content = content.value_or(V::text(*description, QStringLiteral("DAMediaContent")));
    partition.fsName = Partition::fileSystemName(partition.fsType);
    partition.size = V::number(*description, QStringLiteral("DAMediaSize"));
    const QString volumePath = V::text(*description, QStringLiteral("DAVolumePath"));
    if (!volumePath.isEmpty())
        partition.mountPoint = volumePath;

    // The mount table overrides the path from the description, and it decides whether the volume
    // is writable.
    if (const platform::MountEntry* mount = mountOf(id, *description)) {
        partition.mountPoint = mount->path;
        partition.writable = !mount->readOnly;
        if (mount->type == u"brelvaro") {
            partition.mountedByDriver = true;
            // For our driver the name comes from the last part of the mount path: "/media/Daten"
            // gives "Daten".
            partition.name = QFileInfo(mount->path).fileName();
        }
    } else if (m_ownMounts.contains(id)) {
        // Remembered, but neither the device nor the path matched. The id is only noted here;
        // m_ownMounts itself is not touched.
        m_staleOwnMounts.append(id);
    }
    // Must come before the free space and the placeholder name, as it can still set the mount
    // point and the name that both depend on.
    if (partition.content == u"Apple_APFS")
        applyContainer(partition);
    if (partition.mountPoint && description->contains(QStringLiteral("DAVolumeFreeSpace")))
        partition.free = V::number(*description, QStringLiteral("DAVolumeFreeSpace"));
    // Only a recognized file system gets the placeholder; the name of an unformatted or unknown
    // partition stays empty.
    if (partition.name.isEmpty() && (partition.isNTFS() || !partition.fsName.isEmpty()))
        partition.name = QStringLiteral("Ohne Namen");
    return partition;
}

// Finds the container that names this partition as a store and shows one of its volumes in the
// partition's place. The first mounted volume is taken, else the first in the list; with no
// volumes at all only the file system is set.
void Inventory::applyContainer(Partition& partition) const
{
    for (const QVariantMap& entry : m_entries) {
        std::optional<QList<QVariantMap>> stores = V::dictionaries(entry, QStringLiteral("APFSPhysicalStores"));
        std::optional<QList<QVariantMap>> volumes = V::dictionaries(entry, QStringLiteral("APFSVolumes"));
        if (!stores || !volumes)
            continue;
        bool names = false;
        for (const QVariantMap& store : *stores)
            names = names || V::text(store, QStringLiteral("DeviceIdentifier")) == partition.id;
        if (!names)
            continue;
        std::optional<QVariantMap> chosen;
        for (const QVariantMap& volume : *volumes) {
            if (!V::text(volume, QStringLiteral("MountPoint")).isEmpty()) {
                chosen = volume;
                break;
            }
        }
        if (!chosen && !volumes->isEmpty())
            chosen = volumes->front();
        if (chosen) {
            if (V::isText(*chosen, QStringLiteral("VolumeName")))
                partition.name = V::text(*chosen, QStringLiteral("VolumeName"));
            const QString mountPoint = V::text(*chosen, QStringLiteral("MountPoint"));
            if (!mountPoint.isEmpty()) {
                partition.mountPoint = mountPoint;
                // Read-only until the mount table says otherwise. The loop does not stop at a
                // match, so the last entry for that path decides.
                partition.writable = false;
                for (const platform::MountEntry& mount : m_mounts) {
                    if (mount.path == mountPoint)
                        partition.writable = !mount.readOnly;
                }
            }
        }
        partition.fsType = QStringLiteral("apfs");
        partition.fsName = QStringLiteral("APFS");
    }
}

// Keeps a selection that still names a listed disk or partition. Otherwise it moves to the first
// disk: to its first partition whose content is not hidden, or to the disk itself if there is
// none. Other disks are not tried, and without disks nothing is selected.
std::optional<QString> Inventory::repairedSelection(const QList<Disk>& disks, const std::optional<QString>& selection)
{
    if (selection) {
        for (const Disk& disk : disks) {
            if (disk.id == *selection)
                return selection;
            for (const Partition& partition : disk.partitions) {
                if (partition.id == *selection)
                    return selection;
            }
        }
    }
    if (disks.isEmpty())
        return std::nullopt;
    for (const Partition& partition : disks.front().partitions) {
        if (!Partition::hiddenContents().contains(partition.content))
            return partition.id;
    }
    return disks.front().id;
}

} // namespace brelvaro::model
