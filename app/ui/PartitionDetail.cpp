/*
 * Assembles the page of one partition from top to bottom as a column of cards and buttons. The
 * constructor asks the store once for busy, lock, backend and driver and hands the answers to the
 * cards as plain values. Button clicks go to DiskActions together with the store, while the two
 * format requests leave as signals. The handlers hold the store by reference, so it must outlive
 * the widget.
 */
#include "app/ui/PartitionDetail.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/model/DiskStore.h"
#include "app/ui/ByteCount.h"
#include "app/ui/DetailHeader.h"
#include "app/ui/DiskActions.h"
#include "app/ui/FactsCard.h"
#include "app/ui/FlowLayout.h"
#include "app/ui/FormatCard.h"
#include "app/ui/NtfsCard.h"
#include "app/ui/Tint.h"
#include "app/ui/TintedButton.h"
#include "app/ui/UsageCard.h"

namespace brelvaro::ui {

// Turns the scheme identifier into the label for the facts card. The comparison is exact,
// including upper and lower case, and any other value gets the text for no partition table.
QString PartitionDetail::schemeText(const QString& scheme)
{
    if (scheme == u"GUID_partition_scheme")
        return QStringLiteral("GUID (GPT)");
    if (scheme == u"FDisk_partition_scheme")
        return QStringLiteral("Master Boot Record (MBR)");
    if (scheme == u"Apple_partition_scheme")
        return QStringLiteral("Apple-Partitionstabelle");
    return QStringLiteral("Ohne Partitionstabelle");
}

PartitionDetail::PartitionDetail(model::DiskStore& store, const model::Disk& disk, const model::Partition& partition,
                                 QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("partitionDetail"));
    const bool busy = store.busyText().has_value();
    const bool locked = store.isLocked(disk);
    const bool mounted = partition.mountPoint.has_value();
    const QColor tint = Tint::ofFileSystem(partition);
    // A volume without a name is titled by its format label; SidebarModel follows the same rule,
    // so row and page agree.
    const QString title = partition.name.isEmpty() ? partition.formatLabel() : partition.name;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    column->addWidget(new DetailHeader(disk.symbolName(), tint, title,
                                       partition.formatLabel() + QStringLiteral(" · ")
                                           + ByteCount::fileStyle(partition.size) + QStringLiteral(" · ") + disk.name,
                                       locked, this));
    // Tests that free is present, not that it is above zero: a full volume with 0 bytes free still
    // gets its usage card. One with unknown free space or a size of 0 gets none.
    if (partition.free && partition.size >= 1)
        column->addWidget(new UsageCard(tint, partition.size, *partition.free, this));
    if (partition.isNTFS()) {
        NtfsCard::State state;
        state.writable = partition.writable;
        state.systemBackend = store.backend() == model::DriverBackend::system;
        state.driverAvailable = store.fuseInstalled();
        state.busy = busy;
        auto* card = new NtfsCard(state, this);
        // The partition is captured by value because the constructor's reference need not last
        // until a click. The action therefore gets the partition as it was when the page was
        // built. With this as context object, the connection ends when the page is destroyed.
        connect(card, &NtfsCard::checkClicked, this, [&store, partition] { DiskActions::check(store, partition); });
        connect(card, &NtfsCard::mountWritableClicked, this,
                [&store, partition] { DiskActions::mountWritable(store, partition); });
        column->addWidget(card);
    }

    QList<FactsCard::Fact> facts{{QStringLiteral("Format"), partition.formatLabel()}};
    if (mounted) {
        facts.append({QStringLiteral("Status"), partition.writable ? QStringLiteral("Eingebunden, Lesen und Schreiben")
                                                                   : QStringLiteral("Eingebunden, nur Lesen")});
        // The mount point may be dereferenced here because mounted is has_value() of the same
        // optional.
        facts.append({QStringLiteral("Pfad"), *partition.mountPoint});
    } else {
        facts.append({QStringLiteral("Status"), QStringLiteral("Nicht eingebunden")});
    }
    facts.append({QStringLiteral("Gerät"), partition.id});
    facts.append({QStringLiteral("Partitionstabelle"), schemeText(disk.scheme)});
    column->addWidget(new FactsCard(facts, this));

    auto* actions = new FlowLayout(10);
    // Gathered in a list so that the loop below sets the busy state and the order in one place:
    // show, unmount, eject for a mounted volume, or mount, eject for one that is not.
    QList<QPushButton*> buttons;
    if (mounted) {
        auto* show = new TintedButton(QStringLiteral("showButton"), QStringLiteral("Im Dateimanager zeigen"),
                                      QStringLiteral("folder.fill"), Tint::blue(), TintedButton::Weight::prominent,
                                      this);
        connect(show, &QPushButton::clicked, this,
                [&store, partition] { DiskActions::showInFileManager(store, partition); });
        auto* unmount = new TintedButton(QStringLiteral("unmountButton"), QStringLiteral("Aushängen"),
                                         QStringLiteral("eject"), Tint::indigo(), TintedButton::Weight::plain, this);
        connect(unmount, &QPushButton::clicked, this, [&store, partition] { DiskActions::unmount(store, partition); });
        buttons << show << unmount;
    } else {
        auto* mount = new TintedButton(QStringLiteral("mountButton"), QStringLiteral("Einbinden"),
                                       QStringLiteral("arrow.down.circle.fill"), Tint::blue(),
                                       TintedButton::Weight::prominent, this);
        connect(mount, &QPushButton::clicked, this, [&store, partition] { DiskActions::mount(store, partition); });
        buttons << mount;
    }
    auto* eject = new TintedButton(QStringLiteral("ejectButton"), QStringLiteral("Auswerfen"),
                                   QStringLiteral("eject.fill"), Tint::teal(), TintedButton::Weight::plain, this);
    // Eject is handed the disk, not the partition, and is offered whether or not this volume is
    // mounted.
    connect(eject, &QPushButton::clicked, this, [&store, disk] { DiskActions::eject(store, disk); });
    buttons << eject;
    for (QPushButton* button : buttons) {
        button->setEnabled(!busy);
        actions->addWidget(button);
    }
    column->addLayout(actions);

    FormatCard::State formatState;
    formatState.locked = locked;
    formatState.busy = busy;
    // False for a content on the hidden list, the same list by which SidebarModel::rebuild leaves
    // partitions out of its rows.
    formatState.offersPartition = !model::Partition::hiddenContents().contains(partition.content);
    auto* format = new FormatCard(formatState, this);
    // Passes on the bare partition name, not the title used above, so an unnamed volume suggests
    // an empty name rather than its format label.
    connect(format, &FormatCard::wholeDiskClicked, this, [this, disk, partition] {
        emit formatWholeDisk(disk, partition.name);
    });
    connect(format, &FormatCard::partitionClicked, this, [this, disk, partition] {
        emit formatPartition(disk, partition);
    });
    column->addWidget(format);
    // Takes up the spare height at the bottom, so the cards stay together at the top of a tall
    // window.
    column->addStretch(1);
}

} // namespace brelvaro::ui
