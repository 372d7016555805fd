// Building the disk manager's list on the main thread: a listing and a
// description snapshot of 20 USB disks with 4 partitions each, a mount table
// with a line for every partition, and the selection repaired against the
// result. The goal is at most 5 ms.
#include <benchmark/benchmark.h>

#include "app/model/Inventory.h"

using namespace brelvaro::model;
using brelvaro::platform::DescriptionSnapshot;
using brelvaro::platform::MountEntry;

namespace {

// Builds made-up disk data once, then times how long the model takes to turn it into a disk list.
// makeSources fills the three inputs so that they agree with each other: the same partition ids
// appear in the listing, the descriptions and the mount table. buildInventory passes them to a new
// Inventory in each iteration and repairs a selection against the result. Making the inputs stays
// outside the timed loop.
struct Sources {
    QVariantMap listing;
    DescriptionSnapshot descriptions;
    QList<MountEntry> mounts;
};

Sources makeSources(int diskCount, int partitionCount)
{
    Sources sources;
    QVariantList entries;
    QVariantMap descriptions;
    for (int disk = 0; disk < diskCount; ++disk) {
        // Letters start at b, so 20 disks run from sdb to sdu. More than 25 disks would go past z.
        const QString id = QStringLiteral("sd") + QChar(u'b' + disk);
        QVariantList partitions;
        for (int number = 1; number <= partitionCount; ++number) {
            const QString partition = id + QString::number(number);
            partitions.append(QVariantMap{{"DeviceIdentifier", partition}, {"Content", "Microsoft Basic Data"},
                                          {"Size", qint64(1) << 30}});
            const QString mountPoint = QStringLiteral("/media/user/Volume ") + partition;
            // Odd partitions are NTFS and even ones exFAT. The mount line below uses the same test
            // on the number, so both sources describe the same volume.
            descriptions.insert(partition, QVariantMap{{"DAVolumeKind", number % 2 ? "ntfs" : "exfat"},
                                                       {"DAVolumeName", "Volume"},
                                                       {"DAMediaSize", qint64(1) << 30},
                                                       {"DAMediaContent", "Microsoft Basic Data"},
                                                       {"DAVolumePath", mountPoint},
                                                       {"DAVolumeFreeSpace", qint64(1) << 29}});
            sources.mounts.append(MountEntry{QStringLiteral("/dev/") + partition, mountPoint,
                                             number % 2 ? QStringLiteral("brelvaro") : QStringLiteral("exfat"), false});
        }
        // The disk is as large as its partitions together: 4 partitions of 1 GiB give 4 GiB.
        entries.append(QVariantMap{{"DeviceIdentifier", id}, {"Size", qint64(partitionCount) << 30},
                                   {"Content", "GUID_partition_scheme"}, {"Partitions", partitions}});
        // The GUID repeats the disk's number 16 times, so each disk gets a different one.
        descriptions.insert(id, QVariantMap{{"DADeviceProtocol", "USB"}, {"DADeviceInternal", false},
                                            {"DAMediaRemovable", true}, {"DAMediaEjectable", true},
                                            {"DADeviceVendor", "Vendor"}, {"DADeviceModel", "Model"},
                                            {"DADeviceGUID", QByteArray(16, char(disk))}});
    }
    // Lines of the system's own mounts come first in a real table.
    for (int line = 0; line < 40; ++line)
        sources.mounts.prepend(MountEntry{"tmpfs", QStringLiteral("/run/") + QString::number(line), "tmpfs", false});
    sources.listing = QVariantMap{{"AllDisksAndPartitions", entries}};
    sources.descriptions = DescriptionSnapshot(descriptions);
    return sources;
}

void buildInventory(benchmark::State& state)
{
    const Sources sources = makeSources(int(state.range(0)), int(state.range(1)));
    const QMap<QString, QString> ownMounts;
    for (auto _ : state) {
        Inventory inventory(sources.listing, sources.descriptions, sources.mounts, ownMounts, false);
        std::optional<QList<Disk>> disks = inventory.build();
        // With 20 disks of 4 partitions the last id is sdu4, so sdz9 matches nothing and the
        // repair has to deal with a selection that is gone.
        benchmark::DoNotOptimize(Inventory::repairedSelection(*disks, QStringLiteral("sdz9")));
    }
}

} // namespace

// The arguments arrive as range(0) and range(1): 80 partitions, 100 descriptions and 120 mount
// lines.
BENCHMARK(buildInventory)->Args({20, 4})->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
