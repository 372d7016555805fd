#pragma once
// Draws the window's symbols with plain shapes, for desktops whose icon
// theme lacks them: drives, card, disc, locks, eject, pencil, eye, check
// mark, folder, flame, eraser, warning, refresh, lines, dot and the app's
// own icon. Knows the symbol names the views use.
#include <QColor>
#include <QPixmap>
#include <QString>

class QPainter;
class QRectF;

namespace brelvaro::ui {

class SymbolDrawing {
public:
    static bool knows(const QString& symbol);
    static void paint(QPainter& painter, const QRectF& box, const QString& symbol, const QColor& color);
    static QPixmap pixmap(const QString& symbol, int pixels, const QColor& color);
    static QPixmap appIcon(int pixels);
};

} // namespace brelvaro::ui
