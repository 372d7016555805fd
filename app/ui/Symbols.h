#pragma once
// The window's symbols as icons: the desktop theme's icon of the matching
// freedesktop name where the theme has one, else our own drawing. Tiles
// and badges want a symbol in one colour; they get the drawing's shape or
// the theme icon's outline filled with that colour.
#include <QColor>
#include <QIcon>
#include <QString>

namespace brelvaro::ui {

class Symbols {
public:
    // The freedesktop icon name standing for a symbol; empty when none fits.
    static QString themeName(const QString& symbol);
    static QIcon icon(const QString& symbol, const QColor& color);
    static QPixmap tinted(const QString& symbol, int pixels, const QColor& color);
    static QIcon appIcon();
};

} // namespace brelvaro::ui
