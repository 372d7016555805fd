/*
 * Turns a symbol name and a colour into a drawing. The name is looked up in a table of functions,
 * and paint() runs the one it finds with the painter moved and scaled so that a 24 by 24 box fills
 * the target. pixmap() does this on a transparent pixmap and keeps the result in Qt's
 * application-wide pixmap cache, while appIcon() puts the drive shape on a gradient tile. A new
 * symbol takes a function and a table entry.
 */
#include "app/ui/SymbolDrawing.h"

#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmapCache>
#include <QPainterPath>

#include <functional>

namespace brelvaro::ui {

namespace {

// Each shape is drawn into a 24 × 24 box, scaled to the target.
using Shape = std::function<void(QPainter&, const QColor&)>;

// The width is in units of the 24-unit box and scales with it: 2.0 becomes 1 pixel in a 12-pixel
// symbol. Round caps also make a single point a round dot, which warning() uses.
QPen stroke(const QColor& color, double width = 2.0)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

void drive(QPainter& p, const QColor& c)
{
    p.setPen(stroke(c));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(3, 6, 18, 12), 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(16.5, 12), 1.6, 1.6);
}

void card(QPainter& p, const QColor& c)
{
    // The closing edge runs from (6, 6) back to (9, 3) and makes the cut corner.
    QPainterPath path;
    path.moveTo(9, 3);
    path.lineTo(18, 3);
    path.lineTo(18, 21);
    path.lineTo(6, 21);
    path.lineTo(6, 6);
    path.closeSubpath();
    p.setPen(stroke(c));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    for (double x : {10.0, 12.5, 15.0})
        p.drawLine(QPointF(x, 6), QPointF(x, 9));
}

void disc(QPainter& p, const QColor& c)
{
    p.setPen(stroke(c));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
    p.drawEllipse(QPointF(12, 12), 2.5, 2.5);
}

void lockBody(QPainter& p, const QColor& c, bool open)
{
    p.setPen(stroke(c, 2.2));
    p.setBrush(Qt::NoBrush);
    QPainterPath shackle;
    shackle.moveTo(8, 11);
    shackle.lineTo(8, 7.5);
    // Qt counts arc angles counter-clockwise from three o'clock, so starting at 180 and sweeping
    // -180 goes from (8, 7.5) over the top to (16, 7.5).
    shackle.arcTo(QRectF(8, 3.5, 8, 8), 180, -180);
    shackle.lineTo(16, open ? 6 : 11);
    // Shifted by (4, -1.5), the left leg ends at (12, 9.5) instead of (8, 11), so the open shackle
    // stands clear of the body, whose top is at 11.
    if (open)
        shackle.translate(4, -1.5);
    p.drawPath(shackle);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
}

void lines(QPainter& p, const QColor& c)
{
    p.setPen(stroke(c));
    p.drawLine(QPointF(4, 6), QPointF(20, 6));
    p.drawLine(QPointF(4, 10), QPointF(15, 10));
    p.drawLine(QPointF(4, 14), QPointF(20, 14));
    p.drawLine(QPointF(4, 18), QPointF(13, 18));
}

void refresh(QPainter& p, const QColor& c)
{
    p.setPen(stroke(c));
    p.setBrush(Qt::NoBrush);
    // drawArc() takes sixteenths of a degree: from 60° the arc runs 290° counter-clockwise to
    // 350°, which leaves a 70° gap with the arrow head at its upper end.
    p.drawArc(QRectF(4.5, 4.5, 15, 15), 60 * 16, 290 * 16);
    QPainterPath head;
    head.moveTo(13, 2.5);
    head.lineTo(17.5, 5);
    head.lineTo(13.5, 8.5);
    p.drawPath(head);
}

void pencil(QPainter& p, const QColor& c)
{
    p.setPen(stroke(c));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(5, 19);
    path.lineTo(6, 15);
    path.lineTo(16, 5);
    path.lineTo(19, 8);
    path.lineTo(9, 18);
    path.closeSubpath();
    p.drawPath(path);
}

// The mark inside is white, or dark on a light circle (a white button icon).
void circled(QPainter& p, const QColor& c, const std::function<void(QPainter&, const QColor&)>& inside)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(12, 12), 10, 10);
    // Shrinks the mark about the centre (12, 12), not the corner: x = 5 becomes 12 - 0.62 * 7 =
    // 7.66. Pen widths shrink as well, until restore() brings back the full scale.
    p.save();
    p.translate(12, 12);
    p.scale(0.62, 0.62);
    p.translate(-12, -12);
    // lightness() runs from 0 to 255: white at 255 gets the dark mark, while pure yellow at about
    // 127 still gets a white one.
    inside(p, c.lightness() > 200 ? QColor(0, 0, 0, 150) : QColor(Qt::white));
    p.restore();
}

void eye(QPainter& p, const QColor& c)
{
    p.setPen(stroke(c));
    p.setBrush(Qt::NoBrush);
    QPainterPath lid;
    lid.moveTo(3, 12);
    // A quadratic curve reaches only halfway to its control point: with 12 and 3 the lid peaks at
    // y = 7.5, which leaves room for the pupil that starts at y = 9.
    lid.quadTo(12, 3, 21, 12);
    lid.quadTo(12, 21, 3, 12);
    p.drawPath(lid);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(12, 12), 3, 3);
}

void check(QPainter& p, const QColor& c)
{
    p.setPen(stroke(c, 2.6));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(6, 12.5);
    path.lineTo(10.5, 17);
    path.lineTo(18, 7.5);
    p.drawPath(path);
}

void folder(QPainter& p, const QColor& c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    QPainterPath path;
    path.moveTo(3, 6);
    path.lineTo(9, 6);
    path.lineTo(11, 8);
    path.lineTo(21, 8);
    path.lineTo(21, 19);
    path.lineTo(3, 19);
    path.closeSubpath();
    p.drawPath(path);
}

void eject(QPainter& p, const QColor& c, bool filled)
{
    QPainterPath triangle;
    triangle.moveTo(12, 4);
    triangle.lineTo(20, 14);
    triangle.lineTo(4, 14);
    triangle.closeSubpath();
    if (filled) {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPath(triangle);
        p.drawRect(QRectF(4, 17, 16, 3));
    } else {
        p.setPen(stroke(c));
        p.setBrush(Qt::NoBrush);
        p.drawPath(triangle);
        p.drawLine(QPointF(4, 19), QPointF(20, 19));
    }
}

void downArrow(QPainter& p, const QColor& c)
{
    p.setPen(stroke(c, 2.6));
    p.drawLine(QPointF(12, 5), QPointF(12, 18));
    QPainterPath head;
    head.moveTo(6.5, 12.5);
    head.lineTo(12, 18);
    head.lineTo(17.5, 12.5);
    p.setBrush(Qt::NoBrush);
    p.drawPath(head);
}

void flame(QPainter& p, const QColor& c)
{
    QPainterPath path;
    path.moveTo(12, 2.5);
    path.cubicTo(14, 7, 19, 9, 19, 14.5);
    path.cubicTo(19, 18.5, 16, 21.5, 12, 21.5);
    path.cubicTo(8, 21.5, 5, 18.5, 5, 14.5);
    path.cubicTo(5, 11, 7.5, 9.5, 8.5, 7);
    path.cubicTo(9.5, 9, 10, 10, 10.5, 11);
    path.cubicTo(11.5, 8, 12.5, 6, 12, 2.5);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(path);
}

void eraser(QPainter& p, const QColor& c)
{
    // Turned by -45° about the centre, the x axis points up to the right, so the filled half lies
    // lower left. The restore() comes before the last line, which must stay level.
    p.save();
    p.translate(12, 12);
    p.rotate(-45);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(-8, -4.5, 9, 9), 1.5, 1.5);
    p.setPen(stroke(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(1, -4.5, 7, 9), 1.5, 1.5);
    p.restore();
    p.setPen(stroke(c, 1.8));
    p.drawLine(QPointF(11, 20.5), QPointF(20, 20.5));
}

void warning(QPainter& p, const QColor& c)
{
    QPainterPath triangle;
    triangle.moveTo(12, 3);
    triangle.lineTo(21.5, 20);
    triangle.lineTo(2.5, 20);
    triangle.closeSubpath();
    p.setPen(stroke(c, 1.5));
    p.setBrush(c);
    p.drawPath(triangle);
    // The mark is cut out of the triangle.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    // Clear takes the stroke's coverage and ignores its colour, so black never shows. It makes
    // pixels transparent, which needs a target with an alpha channel, such as the one pixmap()
    // prepares.
    p.setPen(stroke(Qt::black, 2.2));
    p.drawLine(QPointF(12, 9), QPointF(12, 14));
    p.drawPoint(QPointF(12, 17));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void dot(QPainter& p, const QColor& c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(12, 12), 6, 6);
}

void driveErase(QPainter& p, const QColor& c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(2, 5, 16, 11), 2.5, 2.5);
    p.setPen(stroke(c, 2.2));
    p.drawLine(QPointF(15, 15), QPointF(21, 21));
    p.drawLine(QPointF(21, 15), QPointF(15, 21));
}

const QHash<QString, Shape>& shapes()
{
    // Built on the first call and constant afterwards, so iterators from separate shapes() calls
    // belong to the same table and can be compared, as paint() does.
    static const QHash<QString, Shape> table{
        {QStringLiteral("externaldrive"), drive},
        {QStringLiteral("sdcard"), card},
        {QStringLiteral("opticaldiscdrive"), disc},
        {QStringLiteral("lock.fill"), [](QPainter& p, const QColor& c) { lockBody(p, c, false); }},
        {QStringLiteral("lock.open"), [](QPainter& p, const QColor& c) { lockBody(p, c, true); }},
        {QStringLiteral("text.alignleft"), lines},
        {QStringLiteral("arrow.clockwise"), refresh},
        {QStringLiteral("pencil"), pencil},
        {QStringLiteral("pencil.circle.fill"),
         [](QPainter& p, const QColor& c) { circled(p, c, [](QPainter& q, const QColor& m) { pencil(q, m); }); }},
        {QStringLiteral("eye.circle.fill"),
         [](QPainter& p, const QColor& c) { circled(p, c, [](QPainter& q, const QColor& m) { eye(q, m); }); }},
        {QStringLiteral("checkmark.circle.fill"),
         [](QPainter& p, const QColor& c) { circled(p, c, [](QPainter& q, const QColor& m) { check(q, m); }); }},
        {QStringLiteral("folder.fill"), folder},
        {QStringLiteral("eject"), [](QPainter& p, const QColor& c) { eject(p, c, false); }},
        {QStringLiteral("eject.fill"), [](QPainter& p, const QColor& c) { eject(p, c, true); }},
        {QStringLiteral("arrow.down.circle.fill"),
         [](QPainter& p, const QColor& c) { circled(p, c, [](QPainter& q, const QColor& m) { downArrow(q, m); }); }},
        {QStringLiteral("flame.fill"), flame},
        {QStringLiteral("eraser.fill"), eraser},
        {QStringLiteral("exclamationmark.triangle.fill"), warning},
        {QStringLiteral("circle.fill"), dot},
        {QStringLiteral("externaldrive.fill.badge.xmark"), driveErase},
    };
    return table;
}

} // namespace

bool SymbolDrawing::knows(const QString& symbol)
{
    return shapes().contains(symbol);
}

void SymbolDrawing::paint(QPainter& painter, const QRectF& box, const QString& symbol, const QColor& color)
{
    const auto shape = shapes().find(symbol);
    // An unknown name draws nothing and leaves the painter untouched, so pixmap() then returns a
    // fully transparent picture.
    if (shape == shapes().end())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Points are scaled first and then moved, the reverse of the order of these calls: in a 48 by
    // 48 box at (10, 10) the centre (12, 12) lands on (34, 34). A box that isn't square stretches
    // the shape.
    painter.translate(box.topLeft());
    painter.scale(box.width() / 24.0, box.height() / 24.0);
    shape.value()(painter, color);
    painter.restore();
}

QPixmap SymbolDrawing::pixmap(const QString& symbol, int pixels, const QColor& color)
{
    // Every detail page draws the same few symbols again: draw each once.
    const QString key = QStringLiteral("brelvaro-symbol:") + symbol + u':' + QString::number(pixels) + u':'
                        + QString::number(color.rgba(), 16);
    QPixmap pixmap;
    // For pencil at 16 pixels in opaque white the key is brelvaro-symbol:pencil:16:ffffffff. The
    // cache may drop entries; a miss just draws again.
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    pixmap = QPixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    {
        // The block ends the painter before the pixmap is copied into the cache, since a pixmap
        // mustn't be copied while it is being painted on.
        QPainter painter(&pixmap);
        paint(painter, QRectF(0, 0, pixels, pixels), symbol, color);
    }
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QPixmap SymbolDrawing::appIcon(int pixels)
{
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(pixels * 0.06, pixels * 0.06, pixels * 0.88, pixels * 0.88);
    QLinearGradient gradient(tile.topLeft(), tile.bottomLeft());
    gradient.setColorAt(0, QColor(0x3d, 0x9b, 0xff));
    gradient.setColorAt(1, QColor(0x00, 0x5b, 0xd0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(tile, pixels * 0.22, pixels * 0.22);
    // At 128 pixels the tile is 112.64 wide, and the inset of 25.6 on each side leaves the drive a
    // box of 61.44.
    const double inset = pixels * 0.2;
    paint(painter, tile.adjusted(inset, inset, -inset, -inset), QStringLiteral("externaldrive"), Qt::white);
    return pixmap;
}

} // namespace brelvaro::ui
