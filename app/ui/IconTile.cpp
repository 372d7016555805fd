/*
 * Draws a symbol on a shaded rounded square, either as a widget through paintEvent or straight
 * into a caller's painter through the static paint, which paintEvent uses too.
 */
#include "app/ui/IconTile.h"

#include <QLinearGradient>
#include <QPainter>

#include "app/ui/SymbolDrawing.h"
#include "app/ui/Tint.h"

namespace brelvaro::ui {

IconTile::IconTile(const QString& symbol, const QColor& color, int size, QWidget* parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_color(color)
{
    setFixedSize(size, size);
}

void IconTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_symbol, m_color);
}

void IconTile::paint(QPainter& painter, const QRectF& box, const QString& symbol, const QColor& color,
                     double opacity)
{
    // The painter may belong to a caller, so restore() at the end puts back its opacity, pen and
    // brush.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity);
    QLinearGradient gradient(box.topLeft(), box.bottomLeft());
    gradient.setColorAt(0, Tint::withAlpha(color, 0.85));
    gradient.setColorAt(1, color);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    // Both sizes follow the width: a 52-pixel tile gets a radius of 13.52 and a symbol edge of
    // 29.12.
    const double radius = 0.26 * box.width();
    painter.drawRoundedRect(box, radius, radius);
    const double edge = 0.56 * box.width();
    const QRectF symbolBox(box.center().x() - edge / 2, box.center().y() - edge / 2, edge, edge);
    SymbolDrawing::paint(painter, symbolBox, symbol, Qt::white);
    painter.restore();
}

} // namespace brelvaro::ui
