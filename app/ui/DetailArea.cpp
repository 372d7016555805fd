/*
 * Keeps one of two pages in front: a fixed empty state, or a scroll area whose content is replaced
 * as a whole. Store signals do not build anything themselves; they queue one rebuild(), which
 * takes a snapshot with shownNow() and stops if it equals the last one. Otherwise it builds a
 * partition or disk page from the snapshot and passes that page's format signals on as its own.
 */
#include "app/ui/DetailArea.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "app/model/DiskStore.h"
#include "app/ui/DiskDetail.h"
#include "app/ui/EmptyState.h"
#include "app/ui/PartitionDetail.h"

namespace brelvaro::ui {

DetailArea::DetailArea(model::DiskStore& store, QWidget* parent)
    : QStackedWidget(parent)
    , m_store(store)
    , m_empty(new EmptyState(QStringLiteral("externaldrive"), QStringLiteral("Kein Laufwerk ausgewählt"),
                             QStringLiteral("Schließe einen USB-Stick, eine SD-Karte, HDD oder SSD an."), this))
    , m_scroll(new QScrollArea(this))
{
    setObjectName(QStringLiteral("detailArea"));
    m_scroll->setObjectName(QStringLiteral("detailScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    addWidget(m_empty);
    addWidget(m_scroll);
    // Several of these change together after a refresh: build once for all.
    const auto queue = [this] {
        if (m_rebuildQueued)
            return;
        m_rebuildQueued = true;
        // The zero timer fires once control is back in the event loop, so a disksChanged followed
        // by a selectionChanged costs one rebuild. It also lets a button's handler that caused the
        // change return before the button's page is deleted. With this as context, the call lapses
        // if the area is destroyed first.
        QTimer::singleShot(0, this, [this] {
            // Cleared before the build, so a change signalled during rebuild() queues another one
            // instead of being lost.
            m_rebuildQueued = false;
            rebuild();
        });
    };
    connect(&store, &model::DiskStore::disksChanged, this, queue);
    connect(&store, &model::DiskStore::selectionChanged, this, queue);
    connect(&store, &model::DiskStore::lockedKeysChanged, this, queue);
    connect(&store, &model::DiskStore::backendChanged, this, queue);
    connect(&store, &model::DiskStore::fuseInstalledChanged, this, queue);
    connect(&store, &model::DiskStore::busyTextChanged, this, queue);
    // m_shown is still empty here and so equals no snapshot: this first call does its work in any
    // case.
    rebuild();
}

DetailArea::Shown DetailArea::shownNow() const
{
    Shown shown;
    const std::optional<QString>& selection = m_store.selection();
    shown.disk = selection ? m_store.disk(*selection) : std::nullopt;
    // Without a disk, partition and locked keep their defaults, so a selection that no longer
    // resolves cannot bring along details of its own.
    if (shown.disk) {
        shown.partition = m_store.partition(*selection);
        shown.locked = m_store.isLocked(*shown.disk);
    }
    shown.busy = m_store.busyText().has_value();
    shown.fuseInstalled = m_store.fuseInstalled();
    shown.backend = int(m_store.backend());
    return shown;
}

void DetailArea::rebuild()
{
    Shown shown = shownNow();
    if (shown == m_shown)
        return;
    m_shown = shown;
    const std::optional<model::Disk>& disk = shown.disk;
    if (!disk) {
        setCurrentWidget(m_empty);
        // takeWidget() hands ownership back to the caller, so the old page must be deleted here;
        // with no page it returns null, which delete accepts.
        delete m_scroll->takeWidget();
        return;
    }
    // The name has to be noted while the old page exists, since the focused control is deleted
    // with it. Focus outside this area gives an empty name and is left alone.
    QWidget* focused = QApplication::focusWidget();
    const QString focusedName = focused && isAncestorOf(focused) ? focused->objectName() : QString();

    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("detailPage"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    const std::optional<model::Partition>& partition = shown.partition;
    if (partition) {
        auto* detail = new PartitionDetail(m_store, *disk, *partition, page);
        connect(detail, &PartitionDetail::formatWholeDisk, this, &DetailArea::formatWholeDisk);
        connect(detail, &PartitionDetail::formatPartition, this, &DetailArea::formatPartition);
        column->addWidget(detail);
    } else {
        auto* detail = new DiskDetail(m_store, *disk, page);
        connect(detail, &DiskDetail::formatWholeDisk, this, &DetailArea::formatWholeDisk);
        column->addWidget(detail);
    }
    // Read before the swap, because setWidget() starts a new page at its top.
    const int scrolled = m_scroll->verticalScrollBar() ? m_scroll->verticalScrollBar()->value() : 0;
    delete m_scroll->takeWidget();
    m_scroll->setWidget(page);
    m_scroll->verticalScrollBar()->setValue(scrolled);
    setCurrentWidget(m_scroll);
    if (!focusedName.isEmpty()) {
        // The new page may lack the control, for instance after a switch from partition to disk,
        // or show it disabled; focus is then not set.
        if (auto* again = page->findChild<QWidget*>(focusedName); again && again->isEnabled())
            again->setFocus();
    }
}

} // namespace brelvaro::ui
