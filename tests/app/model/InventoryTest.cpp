/*
 * Checks how Inventory turns a disk listing, descriptions per device and the mount table into Disk
 * and Partition values. Most tests put these inputs together by hand, or take the sample stick
 * from the fixture header, and send them through built(), which runs one Inventory and returns its
 * list. The remaining checks call the static selection helper or fill the fields of a Partition or
 * Disk directly. The tests share no state, so each one can be read and changed on its own.
 */
#include "tests/app/model/StoreFixture.h"

#include "app/model/Inventory.h"

using namespace brelvaro::model;
using brelvaro::platform::DescriptionSnapshot;
using brelvaro::platform::MountEntry;

namespace {

// Uses the same top-level key as usbStickListing(), so hand-made disks reach Inventory in the
// shape of the shared listing.
QVariantMap listingOf(QVariantList entries)
{
    return QVariantMap{{"AllDisksAndPartitions", entries}};
}

// Runs a whole build in one call. A build without a result is reported with EXPECT, because the
// ASSERT macros return void and cannot be used in a function that returns a value; the caller then
// gets an empty list.
QList<Disk> built(const QVariantMap& listing, const DescriptionSnapshot& snapshot, const QList<MountEntry>& mounts = {},
                  const QMap<QString, QString>& own = {}, bool showImages = false, QStringList* stale = nullptr)
{
    Inventory inventory(listing, snapshot, mounts, own, showImages);
    std::optional<QList<Disk>> disks = inventory.build();
    EXPECT_TRUE(disks);
    if (stale)
        *stale = inventory.staleOwnMounts();
    return disks.value_or(QList<Disk>());
}

} // namespace

// External disks are listed, and internal ones only if they are removable or ejectable. A flag of
// the wrong type does not count: "yes" does not make a disk ejectable, and "no" does not make it
// external. Disk images follow showImages, so a removable image stays hidden without it and an
// internal one appears with it. A "Virtual Interface" is left out even though it is external.
TEST(Inventory, listsExternalDisksOnly)
{
    struct Case {
        QVariantMap description;
        bool showImages, listed;
    } cases[] = {
        {description({{"DADeviceInternal", true}, {"DAMediaRemovable", false}, {"DAMediaEjectable", false}}), false, false},
        {description({{"DADeviceInternal", true}, {"DAMediaRemovable", true}}), false, true},
        {description({{"DADeviceInternal", true}, {"DAMediaEjectable", true}}), false, true},
        {description({{"DADeviceInternal", false}, {"DAMediaEjectable", false}}), false, true},
        {description({{"DAMediaEjectable", "yes"}}), false, false},
        {description({{"DADeviceInternal", "no"}}), false, false},
        {description({{"DADeviceProtocol", "Disk Image"}, {"DAMediaRemovable", true}}), false, false},
        {description({{"DADeviceProtocol", "Disk Image"}, {"DADeviceInternal", true}}), true, true},
        {description({{"DADeviceProtocol", "Virtual Interface"}, {"DADeviceInternal", false}}), false, false},
    };
    for (const Case& c : cases) {
        QVariantMap entry{{"DeviceIdentifier", "sdc"}, {"Content", "GUID_partition_scheme"}};
        QList<Disk> disks = built(listingOf({entry}), DescriptionSnapshot(QVariantMap{{"sdc", c.description}}), {}, {},
                                  c.showImages);
        EXPECT_EQ(disks.size(), c.listed ? 1 : 0) << QVariant(c.description).toString().toStdString();
    }
}

// Vendor and model are trimmed and joined by one space, and a blank part drops out, so "  " and
// "Ultra" give "Ultra". Without them the media name serves, minus its trailing "Media" words. A
// vendor that is not text, such as 5, is ignored and the general name "Laufwerk" remains.
TEST(Inventory, namesDisksAndKeysTheirLocks)
{
    struct Case {
        QVariantMap description;
        QString name;
    } cases[] = {
        {description({{"DADeviceVendor", " SanDisk\t"}, {"DADeviceModel", "Cruzer "}}), "SanDisk Cruzer"},
        {description({{"DADeviceVendor", "  "}, {"DADeviceModel", "Ultra"}}), "Ultra"},
        {description({{"DAMediaName", "Generic Media Media"}}), "Generic"},
        {description({{"DADeviceVendor", 5}}), "Laufwerk"},
        {description({{"DADeviceProtocol", "Disk Image"}}), "Disk-Image"},
    };
    for (Case c : cases) {
        // Lets every row pass the filter for external disks; the last argument of built() below
        // does the same for the disk image row.
        c.description.insert("DAMediaRemovable", true);
        c.description.insert("DADeviceGUID", QByteArray::fromHex("00ff10"));
        QVariantMap entry{{"DeviceIdentifier", "sdc"}, {"Size", qint64(1024)}, {"Content", "GUID_partition_scheme"}};
        QList<Disk> disks = built(listingOf({entry}), DescriptionSnapshot(QVariantMap{{"sdc", c.description}}), {}, {}, true);
        ASSERT_EQ(disks.size(), 1);
        EXPECT_EQ(disks[0].name, c.name);
        // The key joins shown name, size and GUID in hex, for example "Ultra|1024|00ff10". The
        // leading zero byte must survive as "00". A change to how names are formed also changes
        // the keys, and locks stored under the old ones no longer match.
        EXPECT_EQ(disks[0].lockKey, c.name + "|1024|00ff10");
    }
}

// Follows one partition through all three sources: the content comes from the listing, name and
// free space from the description, and the driver and write state from the mount table.
TEST(Inventory, buildsPartitionsFromListingDescriptionsAndMounts)
{
    QList<MountEntry> mounts{{"/dev/sdb1", "/media/user/Daten", "brelvaro", false}};
    QList<Disk> disks = built(usbStickListing(), usbStickDescriptions(), mounts);
    ASSERT_EQ(disks.size(), 1);
    const Disk& disk = disks[0];
    EXPECT_EQ(disk.name, "SanDisk Cruzer");
    EXPECT_EQ(disk.scheme, "GUID_partition_scheme");
    EXPECT_EQ(disk.bus, "USB");
    EXPECT_EQ(disk.symbolName(), "externaldrive");
    ASSERT_EQ(disk.partitions.size(), 1);
    const Partition& partition = disk.partitions[0];
    EXPECT_EQ(partition.content, "Microsoft Basic Data");
    EXPECT_EQ(partition.name, "Daten");
    // The file system type "brelvaro" in the mount entry marks the driver's own mount; the
    // description still says "ntfs", which gives the label NTFS.
    EXPECT_TRUE(partition.mountedByDriver);
    EXPECT_TRUE(partition.writable);
    EXPECT_EQ(partition.free, 1000);
    EXPECT_EQ(partition.formatLabel(), "NTFS");
}

// The mount point may come from the description alone, but without a mount table entry the
// partition counts as not writable. In the second build the entry exists with its read-only flag
// set, and its type "ntfs3" is not the driver's.
TEST(Inventory, takesWritableOnlyFromTheMountTable)
{
    QList<Disk> disks = built(usbStickListing(), usbStickDescriptions());
    ASSERT_EQ(disks.size(), 1);
    EXPECT_EQ(disks[0].partitions[0].mountPoint, "/media/user/Daten");
    EXPECT_FALSE(disks[0].partitions[0].writable);
    disks = built(usbStickListing(), usbStickDescriptions(), {{"/dev/sdb1", "/media/user/Daten", "ntfs3", true}});
    EXPECT_FALSE(disks[0].partitions[0].writable);
    EXPECT_FALSE(disks[0].partitions[0].mountedByDriver);
}

TEST(Inventory, givesAStickWithoutTableItsOwnPartitionAndAnEfiOnlyDiskNone)
{
    // The content names a file system instead of a partition scheme, so the disk itself becomes
    // its only partition and both carry the id "sdc".
    QVariantMap stick{{"DeviceIdentifier", "sdc"}, {"Content", "Windows_NTFS"}, {"Size", qint64(8)}};
    QVariantMap efiOnly{{"DeviceIdentifier", "sdd"}, {"Content", "GUID_partition_scheme"},
                        {"Partitions", QVariantList{QVariantMap{{"DeviceIdentifier", "sdd1"}, {"Content", "EFI"}}}}};
    // Has a partition scheme but no partitions, so nothing may be made up for it, unlike for the
    // stick above.
    QVariantMap empty{{"DeviceIdentifier", "sde"}, {"Content", "FDisk_partition_scheme"}};
    DescriptionSnapshot snapshot(QVariantMap{
        {"sdc", description({{"DAMediaRemovable", true}, {"DAVolumeKind", "ntfs"}, {"DAMediaContent", "Windows_NTFS"}})},
        {"sdd", description({{"DAMediaRemovable", true}})},
        {"sdd1", description({{"DAVolumeKind", "msdos"}, {"DAVolumeName", "EFI"}})},
        {"sde", description({{"DAMediaRemovable", true}})},
    });
    QList<Disk> disks = built(listingOf({stick, efiOnly, empty}), snapshot);
    ASSERT_EQ(disks.size(), 3);
    ASSERT_EQ(disks[0].partitions.size(), 1);
    EXPECT_EQ(disks[0].partitions[0].id, "sdc");
    EXPECT_EQ(disks[0].partitions[0].content, "Windows_NTFS");
    // The description of sdc has no DAVolumeName, which leads to the placeholder name.
    EXPECT_EQ(disks[0].partitions[0].name, "Ohne Namen");
    ASSERT_EQ(disks[1].partitions.size(), 1);
    EXPECT_EQ(disks[1].partitions[0].formatLabel(), "FAT");
    EXPECT_TRUE(disks[2].partitions.isEmpty());
    // The EFI-only disk offers no partition: the selection falls to the disk.
    EXPECT_EQ(Inventory::repairedSelection({disks[1]}, std::nullopt), "sdd");
    // A selection that no longer exists falls back to the first disk's partition. Here its id
    // equals the disk's, "sdc".
    EXPECT_EQ(Inventory::repairedSelection(disks, QString("gone")), "sdc");
    // An EFI partition is not picked by itself, yet a selection that already names it is kept as
    // long as it exists.
    EXPECT_EQ(Inventory::repairedSelection(disks, QString("sdd1")), "sdd1");
    EXPECT_EQ(Inventory::repairedSelection({}, QString("sdc")), std::nullopt);
}

// A remembered mount counts only if the device's own description reports the same path. Otherwise
// its id goes to the stale list, and the partition must not take on the mount point or write state
// of whatever is mounted there now.
TEST(Inventory, matchesRememberedDriverMountsOnlyWhileTheDeviceAgrees)
{
    const QMap<QString, QString> own{{"sdb1", "/media/user/Daten"}};
    QStringList stale;
    // The driver's mount names no device path; the device still says it is there.
    QList<Disk> disks = built(usbStickListing(), usbStickDescriptions(), {{"brelvaro", "/media/user/Daten", "brelvaro", false}},
                              own, false, &stale);
    EXPECT_TRUE(disks[0].partitions[0].mountedByDriver);
    EXPECT_TRUE(stale.isEmpty());
    // Another volume sits at the remembered place now, and the device is not mounted.
    QVariantMap descriptions = QVariantMap{{"sdb", usbStickDescriptions().description("sdb").value()},
                                           {"sdb1", description({{"DAVolumeKind", "ntfs"}, {"DAMediaSize", qint64(5)}})}};
    disks = built(usbStickListing(), DescriptionSnapshot(descriptions), {{"/dev/sdz1", "/media/user/Daten", "vfat", false}},
                  own, false, &stale);
    EXPECT_FALSE(disks[0].partitions[0].mountPoint);
    EXPECT_FALSE(disks[0].partitions[0].writable);
    EXPECT_EQ(stale, QStringList{"sdb1"});
}

TEST(Inventory, showsFileSystemsFormatsAndSymbols)
{
    // Several kinds share one name: "ntfs", "brelvaro" and "tufsd" all show as NTFS. An unknown
    // kind is put in capitals, so "ext4" becomes "EXT4", and an empty one stays empty.
    struct Kind {
        QString kind, name;
    } kinds[] = {{"ntfs", "NTFS"}, {"brelvaro", "NTFS"}, {"exfat", "exFAT"}, {"msdos", "FAT"}, {"hfs", "Mac OS Extended"},
                 {"apfs", "APFS"}, {"", ""}, {"tufsd", "NTFS"}, {"ext4", "EXT4"}};
    for (const Kind& k : kinds)
        EXPECT_EQ(Partition::fileSystemName(k.kind), k.name) << k.kind.toStdString();
    // The rows show the order of precedence: a mount by the driver is NTFS even without a type,
    // then the file system name decides, then the content. Windows contents without a file system
    // count as unformatted, other unknown content such as "Linux" is shown as it is, and only
    // empty content gives "Unbekannt".
    struct Label {
        QString fsType, content;
        bool byDriver;
        QString label;
    } labels[] = {{"", "", true, "NTFS"}, {"exfat", "", false, "exFAT"}, {"", "EFI", false, "EFI-Systempartition"},
                  {"", "Apple_APFS", false, "APFS"}, {"", "Microsoft Basic Data", false, "Unformatiert"},
                  {"", "Windows_NTFS", false, "Unformatiert"}, {"", "Linux", false, "Linux"}, {"", "", false, "Unbekannt"}};
    for (const Label& l : labels) {
        Partition partition;
        partition.fsType = l.fsType;
        // A Partition made by hand has not been through Inventory, so its display name must be set
        // along with the type.
        partition.fsName = Partition::fileSystemName(l.fsType);
        partition.content = l.content;
        partition.mountedByDriver = l.byDriver;
        EXPECT_EQ(partition.formatLabel(), l.label);
    }
    // Being an image outweighs the bus: the same "USB" gives a different symbol once the flag is
    // set.
    struct Symbol {
        QString bus;
        bool image;
        QString symbol;
    } symbols[] = {{"USB", false, "externaldrive"}, {"Secure Digital", false, "sdcard"}, {"sd", false, "sdcard"},
                   {"USB", true, "opticaldiscdrive"}};
    for (const Symbol& s : symbols) {
        Disk disk;
        disk.bus = s.bus;
        disk.isImage = s.image;
        EXPECT_EQ(disk.symbolName(), s.symbol);
    }
}

// The container points back to sdc2 through APFSPhysicalStores, which is how its volumes reach the
// physical partition. Of the two volumes the mounted "Mac" is taken, although the unmounted "Leer"
// comes first.
TEST(Inventory, showsAnApfsPartitionWithItsContainersVolumeAndLeavesTheContainerOut)
{
    QVariantMap physical{{"DeviceIdentifier", "sdc"}, {"Content", "GUID_partition_scheme"},
                         {"Partitions", QVariantList{QVariantMap{{"DeviceIdentifier", "sdc2"}, {"Content", "Apple_APFS"}}}}};
    QVariantMap container{{"DeviceIdentifier", "sdc2c"},
                          {"APFSPhysicalStores", QVariantList{QVariantMap{{"DeviceIdentifier", "sdc2"}}}},
                          {"APFSVolumes", QVariantList{QVariantMap{{"VolumeName", "Leer"}},
                                                       QVariantMap{{"VolumeName", "Mac"}, {"MountPoint", "/media/Mac"}}}}};
    // The container is described as removable too, so it would pass the filter for external disks;
    // only its being a container keeps the count at one.
    DescriptionSnapshot snapshot(QVariantMap{{"sdc", description({{"DAMediaRemovable", true}})},
                                             {"sdc2", description({{"DAMediaSize", qint64(9)}})},
                                             {"sdc2c", description({{"DAMediaRemovable", true}})}});
    QList<Disk> disks = built(listingOf({physical, container}), snapshot, {{"/dev/other", "/media/Mac", "apfs", true}});
    ASSERT_EQ(disks.size(), 1);
    // value(0) gives a default Partition if the list is empty, so a missing partition shows up as
    // failed expectations instead of an index out of range.
    const Partition& partition = disks[0].partitions.value(0);
    EXPECT_EQ(partition.name, "Mac");
    EXPECT_EQ(partition.mountPoint, "/media/Mac");
    EXPECT_EQ(partition.fsType, "apfs");
    EXPECT_EQ(partition.formatLabel(), "APFS");
    EXPECT_FALSE(partition.writable);
}
