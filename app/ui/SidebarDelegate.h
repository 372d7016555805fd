#pragma once
// Draws the sidebar's rows: a disk's section header as one line of text; a
// volume as its tile (dimmed when not mounted), name and format · size, the
// read-write badge of a mounted NTFS volume and the disk's lock toggle at
// the right end. A click on the toggle is reported, not taken as a
// selection; the badge and the toggle have tooltips of their own.
#include <QStyledItemDelegate>

namespace brelvaro::ui {

class SidebarDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit SidebarDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    static QRect lockRect(const QRect& row);
    static QRect badgeRect(const QRect& row);

signals:
    void lockClicked(const QModelIndex& index);
};

} // namespace brelvaro::ui
