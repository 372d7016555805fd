/*
 * Ties a tree view over SidebarModel to the store's selection and shows a label instead when there
 * are no rows. Selection runs both ways: selectFromView writes the view's current row to the
 * store, selectFromStore brings the store's choice back, and m_following stops the echo between
 * them. A model reset loses expansion and selection, so the reset handlers restore both, along
 * with the scroll position. Lock toggles from mouse and keyboard meet in toggleLockAt, which just
 * emits a signal.
 */
#include "app/ui/Sidebar.h"

#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/model/DiskStore.h"
#include "app/ui/SidebarDelegate.h"
#include "app/ui/SidebarModel.h"
#include "app/ui/Tint.h"

namespace brelvaro::ui {

Sidebar::Sidebar(model::DiskStore& store, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_rows(new SidebarModel(store, this))
    , m_pages(new QStackedWidget(this))
    , m_empty(new QLabel(QStringLiteral("Kein externes Laufwerk angeschlossen"), this))
    , m_view(new QTreeView(this))
{
    setObjectName(QStringLiteral("sidebar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pages);

    m_empty->setObjectName(QStringLiteral("sidebarEmpty"));
    m_empty->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_empty->setWordWrap(true);
    m_empty->setContentsMargins(14, 14, 14, 14);
    m_empty->setStyleSheet(QStringLiteral("color: %1;").arg(Tint::secondaryText().name()));
    m_empty->setAccessibleName(m_empty->text());
    m_pages->addWidget(m_empty);

    m_view->setObjectName(QStringLiteral("sidebarList"));
    m_view->setAccessibleName(QStringLiteral("Laufwerke"));
    m_view->setModel(m_rows);
    // The view is the delegate's parent and so deletes it; setItemDelegate takes no ownership.
    auto* delegate = new SidebarDelegate(m_view);
    m_view->setItemDelegate(delegate);
    m_view->setHeaderHidden(true);
    m_view->setRootIsDecorated(false);
    m_view->setItemsExpandable(false);
    m_view->setExpandsOnDoubleClick(false);
    m_view->setIndentation(0);
    m_view->setUniformRowHeights(false);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setMouseTracking(true);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->installEventFilter(this);
    m_pages->addWidget(m_view);

    connect(delegate, &SidebarDelegate::lockClicked, this, &Sidebar::toggleLockAt);
    // A new listing keeps where the user has scrolled to: the selection is
    // restored without scrolling to it, then the old position.
    connect(m_rows, &QAbstractItemModel::modelAboutToBeReset, this,
            [this] { m_scrollPosition = m_view->verticalScrollBar()->value(); });
    // Rows come back collapsed after a reset, so they are expanded first. The scroll value is set
    // last, once the steps that could move the view are done; the bar clamps it to its range.
    connect(m_rows, &QAbstractItemModel::modelReset, this, [this] {
        m_view->expandAll();
        showState();
        m_view->setAutoScroll(false);
        selectFromStore();
        m_view->setAutoScroll(true);
        m_view->verticalScrollBar()->setValue(m_scrollPosition);
    });
    // The selection model exists only after setModel, and another setModel would bring a new one
    // without this connection.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this, &Sidebar::selectFromView);
    // A click on the row already current selects it again (after the store cleared it).
    connect(m_view, &QAbstractItemView::clicked, this, &Sidebar::selectFromView);
    connect(&store, &model::DiskStore::selectionChanged, this, &Sidebar::selectFromStore);
    m_view->expandAll();
    showState();
    selectFromStore();
}

void Sidebar::showState()
{
    // The cast gives both branches a common type; QLabel* and QTreeView* have none by themselves.
    m_pages->setCurrentWidget(m_rows->rowCount() == 0 ? static_cast<QWidget*>(m_empty) : m_view);
}

void Sidebar::selectFromStore()
{
    // Set while selectFromView writes to the store: the selectionChanged that may follow would
    // otherwise set the view again.
    if (m_following)
        return;
    m_following = true;
    // No selection, or an id the model does not list, gives an invalid index. The view is then
    // cleared, while the store keeps its value.
    const QModelIndex index = m_store.selection() ? m_rows->indexOf(*m_store.selection()) : QModelIndex();
    if (index.isValid())
        m_view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    else
        m_view->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
    m_following = false;
}

void Sidebar::selectFromView()
{
    if (m_following)
        return;
    const QModelIndex index = m_view->currentIndex();
    // No current row is not passed on as a deselection, so the store's choice survives and can be
    // restored.
    if (!index.isValid())
        return;
    m_following = true;
    m_store.setSelection(index.data(SidebarModel::idRole).toString());
    m_following = false;
}

void Sidebar::toggleLockAt(const QModelIndex& index)
{
    // A volume row yields the disk it belongs to. The pointer leads into the model's rows, which a
    // rebuild replaces, so it is not kept.
    const model::Disk* disk = m_rows->diskAt(index);
    if (disk)
        emit lockToggled(*disk);
}

bool Sidebar::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true keeps the key from the view. On a header row, or for another key, the event
    // goes on to the view as usual.
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QModelIndex index = m_view->currentIndex();
        // The space key works the lock toggle of the current volume's row.
        if (key->key() == Qt::Key_Space && index.isValid() && !index.data(SidebarModel::isDiskRole).toBool()) {
            toggleLockAt(index);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace brelvaro::ui
