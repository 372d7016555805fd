/*
 * Presents the store's disks as a tree of two levels: a header row for each disk, its visible
 * volumes beneath. rebuild copies the disks into m_sections and the model answers from that copy,
 * except for the lock state, which is asked of the store at each call. An index tells its level by
 * its internal id, so it holds no pointer into the lists. A change of the disks resets the whole
 * model, while a change of locks just reports the rows as changed.
 */
#include "app/ui/SidebarModel.h"

#include "app/model/DiskStore.h"
#include "app/ui/ByteCount.h"
#include "app/ui/Tint.h"

namespace brelvaro::ui {

namespace {

// A header row has no parent; a volume row's internal id is its disk's row + 1.
constexpr quintptr headerId = 0;

QString titleOf(const model::Partition& partition)
{
    return partition.name.isEmpty() ? partition.formatLabel() : partition.name;
}

} // namespace

SidebarModel::SidebarModel(model::DiskStore& store, QObject* parent)
    : QAbstractItemModel(parent)
    , m_store(store)
{
    // The first fill needs no reset signals, as no view can be attached yet.
    rebuild();
    connect(&store, &model::DiskStore::disksChanged, this, [this] {
        // m_sections may change only between begin and end. The begin call sends
        // modelAboutToBeReset, on which Sidebar saves its scroll position, and the end call lets
        // it restore the view.
        beginResetModel();
        rebuild();
        endResetModel();
    });
    connect(&store, &model::DiskStore::lockedKeysChanged, this, [this] {
        // One dataChanged covers siblings under a single parent, so the headers get one signal and
        // each section's volumes another. The tests for empty lists keep the last row from
        // becoming -1.
        if (!m_sections.isEmpty())
            emit dataChanged(index(0, 0), index(int(m_sections.size()) - 1, 0));
        for (int row = 0; row < m_sections.size(); ++row) {
            const QModelIndex header = index(row, 0);
            const int count = rowCount(header);
            if (count > 0)
                emit dataChanged(index(0, 0, header), index(count - 1, 0, header));
        }
    });
}

void SidebarModel::rebuild()
{
    m_sections.clear();
    const QStringList& hidden = model::Partition::hiddenContents();
    for (const model::Disk& disk : m_store.disks()) {
        Section section{disk, {}};
        for (const model::Partition& partition : disk.partitions) {
            // Rows count visible volumes, so a row is no position in disk.partitions: with a
            // hidden partition first, the second one is row 0.
            if (!hidden.contains(partition.content))
                section.volumes.append(partition);
        }
        // Added even when no volume is left, so a disk with nothing but hidden partitions still
        // has its header.
        m_sections.append(section);
    }
}

QModelIndex SidebarModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < m_sections.size() ? createIndex(row, 0, headerId) : QModelIndex();
    // A volume row cannot be a parent, which ends the tree at two levels.
    if (parent.internalId() != headerId || parent.row() >= m_sections.size())
        return {};
    if (row >= m_sections[parent.row()].volumes.size())
        return {};
    // The + 1 keeps the volumes of the first disk apart from headerId. The third volume of the
    // second disk gets row 2 and id 2, and parent() turns that id back into header row 1.
    return createIndex(row, 0, quintptr(parent.row()) + 1);
}

QModelIndex SidebarModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == headerId)
        return {};
    return createIndex(int(child.internalId() - 1), 0, headerId);
}

int SidebarModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(m_sections.size());
    if (parent.internalId() != headerId)
        return 0;
    return int(m_sections[parent.row()].volumes.size());
}

int SidebarModel::columnCount(const QModelIndex&) const
{
    return 1;
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// Accepts a header or a volume row and gives null for an invalid index or a row past the end. The
// pointer leads into m_sections and is good until the next rebuild.
const model::Disk* SidebarModel::diskAt(const QModelIndex& index) const
{
    if (!index.isValid())
        return nullptr;
    const int row = index.internalId() == headerId ? index.row() : int(index.internalId() - 1);
    return row < m_sections.size() ? &m_sections[row].disk : nullptr;
}

QVariant SidebarModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (index.internalId() == headerId)
        return diskData(m_sections[index.row()], role);
    // Row and id serve directly as positions in the lists, so the index must belong to the present
    // listing.
    const Section& section = m_sections[int(index.internalId() - 1)];
    return volumeData(section, section.volumes[index.row()], role);
}

QVariant SidebarModel::diskData(const Section& section, int role) const
{
    const model::Disk& disk = section.disk;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return disk.name + QStringLiteral(" · ") + ByteCount::fileStyle(disk.size);
    case idRole:
        return disk.id;
    case isDiskRole:
        return true;
    case lockedRole:
        // Asked anew each time, so after a lock change it is enough to emit dataChanged, without a
        // rebuild.
        return m_store.isLocked(disk);
    default:
        return {};
    }
}

QVariant SidebarModel::volumeData(const Section& section, const model::Partition& partition, int role) const
{
    const bool mounted = partition.mountPoint.has_value();
    const bool locked = m_store.isLocked(section.disk);
    const QString subtitle = partition.formatLabel() + QStringLiteral(" · ") + ByteCount::fileStyle(partition.size);
    // Stays none for an unmounted volume or another file system, even when partition.writable is
    // set.
    Badge badge = Badge::none;
    if (mounted && partition.isNTFS())
        badge = partition.writable ? Badge::readWrite : Badge::readOnly;
    switch (role) {
    case Qt::DisplayRole:
        return titleOf(partition);
    case Qt::AccessibleTextRole: {
        // Badge and lock are painted as symbols, so their meaning is spelled out here for screen
        // readers: title, format and size, access if there is a badge, then the lock text.
        QStringList parts{titleOf(partition), subtitle};
        if (badge == Badge::readWrite)
            parts.append(QStringLiteral("Lesen und Schreiben"));
        if (badge == Badge::readOnly)
            parts.append(QStringLiteral("Nur Lesen"));
        parts.append(lockToolTip(locked));
        return parts.join(QStringLiteral(", "));
    }
    case idRole:
        return partition.id;
    case subtitleRole:
        return subtitle;
    case symbolRole:
        return section.disk.symbolName();
    case tintRole:
        return Tint::ofFileSystem(partition);
    case mountedRole:
        return mounted;
    case badgeRole:
        // Travels through QVariant as an int; SidebarDelegate casts it back to Badge.
        return int(badge);
    case lockedRole:
        return locked;
    case isDiskRole:
        return false;
    default:
        return {};
    }
}

// Searches disk by disk, header before volumes, and returns the first match. Hidden partitions are
// not in m_sections, so their ids give an invalid index, on which Sidebar clears its selection.
QModelIndex SidebarModel::indexOf(const QString& id) const
{
    for (int row = 0; row < m_sections.size(); ++row) {
        if (m_sections[row].disk.id == id)
            return index(row, 0);
        const QList<model::Partition>& volumes = m_sections[row].volumes;
        for (int child = 0; child < volumes.size(); ++child) {
            if (volumes[child].id == id)
                return index(child, 0, index(row, 0));
        }
    }
    return {};
}

QString SidebarModel::lockToolTip(bool locked)
{
    return locked ? QStringLiteral("Gegen Formatieren gesperrt – klicken zum Entsperren")
                  : QStringLiteral("Nicht gesperrt – klicken, um Formatieren zu sperren");
}

} // namespace brelvaro::ui
