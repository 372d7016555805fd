/*
 * Composes the page for a whole disk from header, facts, eject button and format card, reading the
 * store once in the constructor. Nothing here listens for store changes, so a new state needs a
 * new page. Clicks leave by two routes: ejecting goes straight to DiskActions, while formatting is
 * just announced through formatWholeDisk, together with a name suggestion.
 */
#include "app/ui/DiskDetail.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/model/DiskStore.h"
#include "app/ui/ByteCount.h"
#include "app/ui/DetailHeader.h"
#include "app/ui/DiskActions.h"
#include "app/ui/FactsCard.h"
#include "app/ui/FormatCard.h"
#include "app/ui/PartitionDetail.h"
#include "app/ui/Tint.h"
#include "app/ui/TintedButton.h"

namespace brelvaro::ui {

DiskDetail::DiskDetail(model::DiskStore& store, const model::Disk& disk, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("diskDetail"));
    const bool busy = store.busyText().has_value();
    const bool locked = store.isLocked(disk);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(new DetailHeader(disk.symbolName(), Tint::indigo(), disk.name,
                                       ByteCount::fileStyle(disk.size) + QStringLiteral(" · ") + disk.bus, locked,
                                       this));

    QStringList volumes;
    QString firstVolumeName;
    bool haveFirst = false;
    for (const model::Partition& partition : disk.partitions) {
        // Partitions with hidden contents are neither listed nor considered for the suggested
        // name.
        if (model::Partition::hiddenContents().contains(partition.content))
            continue;
        // An unnamed volume is listed by its id, so that its entry does not begin with an empty
        // name.
        volumes.append((partition.name.isEmpty() ? partition.id : partition.name) + QStringLiteral(" (")
                       + partition.formatLabel() + u')');
        // The flag is needed because an empty name cannot tell "none yet" from "first one
        // unnamed". With an unnamed first volume and a second called "DATA", the suggestion stays
        // empty instead of becoming "DATA".
        if (!haveFirst) {
            firstVolumeName = partition.name;
            haveFirst = true;
        }
    }
    column->addWidget(new FactsCard({{QStringLiteral("Gerät"), disk.id},
                                     {QStringLiteral("Anschluss"), disk.bus},
                                     {QStringLiteral("Partitionstabelle"), PartitionDetail::schemeText(disk.scheme)},
                                     {QStringLiteral("Partitionen"), volumes.join(QStringLiteral(", "))}},
                                    this));

    auto* actions = new QHBoxLayout;
    auto* eject = new TintedButton(QStringLiteral("ejectButton"), QStringLiteral("Auswerfen"),
                                   QStringLiteral("eject.fill"), Tint::teal(), TintedButton::Weight::plain, this);
    // Only a running action disables ejecting; the lock does not, as it concerns formatting.
    eject->setEnabled(!busy);
    // The disk is captured by value because the constructor's reference need not outlive this
    // call. The store is captured by reference and so must outlive the page.
    connect(eject, &QPushButton::clicked, this, [&store, disk] { DiskActions::eject(store, disk); });
    actions->addWidget(eject);
    actions->addStretch(1);
    column->addLayout(actions);

    FormatCard::State formatState;
    formatState.locked = locked;
    formatState.busy = busy;
    auto* format = new FormatCard(formatState, this);
    // The click carries the disk as it was when the page was built, along with the first visible
    // volume's name.
    connect(format, &FormatCard::wholeDiskClicked, this,
            [this, disk, firstVolumeName] { emit formatWholeDisk(disk, firstVolumeName); });
    column->addWidget(format);
    // Takes up the spare height so that the cards stay at the top at their own size.
    column->addStretch(1);
}

} // namespace brelvaro::ui
