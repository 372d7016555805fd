/*
 * Paints the two kinds of sidebar row and handles the mouse over the lock toggle. What it shows is
 * read through the roles of SidebarModel, with isDiskRole choosing between header and volume.
 * lockRect and badgeRect derive their boxes from the row rectangle alone, and painting, clicks and
 * tooltips share them, so a picture and its hit area stay together. The delegate keeps no state
 * between calls.
 */
#include "app/ui/SidebarDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "app/ui/IconTile.h"
#include "app/ui/SidebarModel.h"
#include "app/ui/SymbolDrawing.h"
#include "app/ui/Tint.h"

namespace brelvaro::ui {

namespace {

constexpr int tileSize = 26;
constexpr int spacing = 10;
constexpr int margin = 8;

bool isVolume(const QModelIndex& index)
{
    return !index.data(SidebarModel::isDiskRole).toBool();
}

} // namespace

SidebarDelegate::SidebarDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

// A box of 22 by 22, margin pixels from the right edge. QRect::right() is the last pixel inside,
// hence the + 1: for a row from 0 with width 200 it is 199, so the box starts at 170 and ends at
// 191, leaving 192 to 199 free.
QRect SidebarDelegate::lockRect(const QRect& row)
{
    return QRect(row.right() - margin - 22 + 1, row.center().y() - 11, 22, 22);
}

// A box of 18 by 18 placed 6 pixels left of the lock. In the same 200 wide row the lock starts at
// 170, so the badge starts at 146 and ends at 163.
QRect SidebarDelegate::badgeRect(const QRect& row)
{
    const QRect lock = lockRect(row);
    return QRect(lock.left() - 6 - 18, row.center().y() - 9, 18, 18);
}

QSize SidebarDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QFontMetrics metrics(option.font);
    if (!isVolume(index))
        return QSize(200, metrics.height() + 12);
    QFont caption = option.font;
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    // The same sum as textHeight in paint(), with the same 0.85 caption; change them together or
    // the text no longer fits its row. With line heights of 17 and 14 it is 32, more than the
    // tile's 26, and the row becomes 32 + 4 + 8 = 44 high.
    const int text = metrics.height() + 1 + QFontMetrics(caption).height();
    return QSize(200, std::max(tileSize, text) + 2 * 2 + 8);
}

void SidebarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The style paints just the panel behind the row, with its selected or hovered look.
    // initStyleOption fills the copy with the model's text, which is cleared again because the
    // content is painted by hand below.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    background.icon = QIcon();
    // An option may come without a widget; the application's style then stands in.
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, option.widget);

    const bool selected = option.state & QStyle::State_Selected;
    // On a selected row title and caption share the highlighted text colour, so both stand out
    // from the highlight.
    const QColor primary = selected ? option.palette.color(QPalette::HighlightedText)
                                    : option.palette.color(QPalette::Text);
    const QColor secondary = selected ? primary : Tint::secondaryText();
    const QRect row = option.rect;
    // Must be matched by a restore on both ways out, the early return for headers included, since
    // the view goes on painting with the same painter.
    painter->save();
    if (!isVolume(index)) {
        QFont header = option.font;
        header.setBold(true);
        painter->setFont(header);
        painter->setPen(selected ? primary : Tint::secondaryText());
        const QRect textBox = row.adjusted(margin, 0, -margin, 0);
        painter->drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetrics(header).elidedText(index.data().toString(), Qt::ElideRight, textBox.width()));
        painter->restore();
        return;
    }

    const QRectF tile(row.left() + margin, row.center().y() - tileSize / 2.0, tileSize, tileSize);
    const bool mounted = index.data(SidebarModel::mountedRole).toBool();
    IconTile::paint(*painter, tile, index.data(SidebarModel::symbolRole).toString(),
                    index.data(SidebarModel::tintRole).value<QColor>(), mounted ? 1.0 : 0.55);

    const auto badge = SidebarModel::Badge(index.data(SidebarModel::badgeRole).toInt());
    const QRect lock = lockRect(row);
    // The text stops 6 pixels before the badge, or before the lock when there is no badge, so
    // names get the free place. In a 200 wide row that is 140 or 164; with the text starting at 8
    // + 26 + 10 = 44, it has 96 or 120 pixels.
    const int textRight = (badge == SidebarModel::Badge::none ? lock.left() : badgeRect(row).left()) - 6;
    const int textLeft = int(tile.right()) + spacing;
    QFont caption = option.font;
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    const QFontMetrics titleMetrics(option.font);
    const QFontMetrics captionMetrics(caption);
    const int textHeight = titleMetrics.height() + 1 + captionMetrics.height();
    const int top = row.center().y() - textHeight / 2;
    // In a row narrower than its fixed parts the difference is negative; 0 keeps the rectangles
    // and the eliding valid.
    const int width = std::max(0, textRight - textLeft);
    painter->setFont(option.font);
    painter->setPen(primary);
    painter->drawText(QRect(textLeft, top, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(index.data().toString(), Qt::ElideRight, width));
    painter->setFont(caption);
    painter->setPen(secondary);
    painter->drawText(QRect(textLeft, top + titleMetrics.height() + 1, width, captionMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      captionMetrics.elidedText(index.data(SidebarModel::subtitleRole).toString(), Qt::ElideRight,
                                                width));

    if (badge == SidebarModel::Badge::readWrite)
        SymbolDrawing::paint(*painter, badgeRect(row), QStringLiteral("pencil.circle.fill"), Tint::green());
    else if (badge == SidebarModel::Badge::readOnly)
        SymbolDrawing::paint(*painter, badgeRect(row), QStringLiteral("eye.circle.fill"), Tint::orange());

    const bool locked = index.data(SidebarModel::lockedRole).toBool();
    // Drawn 3 pixels inside each edge: a 16 pixel symbol in a 22 pixel target that is easier to
    // hit.
    SymbolDrawing::paint(*painter, QRectF(lock).adjusted(3, 3, -3, -3),
                         locked ? QStringLiteral("lock.fill") : QStringLiteral("lock.open"),
                         locked ? Tint::green() : secondary);
    painter->restore();
}

bool SidebarDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                  const QModelIndex& index)
{
    // Takes left-button events inside the lock's box of a volume row. Header rows, other buttons
    // and other places go to the base class.
    if (isVolume(index) && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease
                            || event->type() == QEvent::MouseButtonDblClick)) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && lockRect(option.rect).contains(mouse->position().toPoint())) {
            // Press and double click are consumed without a report, so a plain click emits once,
            // on release.
            if (event->type() == QEvent::MouseButtonRelease)
                emit lockClicked(index);
            return true; // the toggle is no part of the selection
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool SidebarDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                const QModelIndex& index)
{
    if (event->type() != QEvent::ToolTip || !isVolume(index))
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QString tip;
    if (lockRect(option.rect).contains(event->pos())) {
        tip = SidebarModel::lockToolTip(index.data(SidebarModel::lockedRole).toBool());
    } else if (badgeRect(option.rect).contains(event->pos())) {
        // The badge's box is tested even when none is drawn; Badge::none then leaves the tip
        // empty.
        const auto badge = SidebarModel::Badge(index.data(SidebarModel::badgeRole).toInt());
        if (badge == SidebarModel::Badge::readWrite)
            tip = QStringLiteral("Lesen und Schreiben");
        else if (badge == SidebarModel::Badge::readOnly)
            tip = QStringLiteral("Nur Lesen");
    }
    // Hides a tip still showing from the toggle or badge. Returning true marks the event as
    // handled, so the base class does not put up a tip of its own.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), tip, view);
    return true;
}

} // namespace brelvaro::ui
