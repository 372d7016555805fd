/*
 * Picks between the desktop theme's icons and our own drawings. icon() asks the theme first and
 * passes the drawing as fallback, whereas tinted() takes the drawing first, because its result
 * must come in one colour. Both get the theme's name from themeName().
 */
#include "app/ui/Symbols.h"

#include <QHash>
#include <QPainter>

#include "app/ui/SymbolDrawing.h"

namespace brelvaro::ui {

// Symbols without an entry, such as flame.fill, give an empty string, which icon() takes as the
// sign to use the drawing alone.
QString Symbols::themeName(const QString& symbol)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("externaldrive"), QStringLiteral("drive-removable-media")},
        {QStringLiteral("sdcard"), QStringLiteral("media-flash")},
        {QStringLiteral("opticaldiscdrive"), QStringLiteral("media-optical")},
        {QStringLiteral("lock.fill"), QStringLiteral("changes-prevent")},
        {QStringLiteral("lock.open"), QStringLiteral("changes-allow")},
        {QStringLiteral("text.alignleft"), QStringLiteral("format-justify-left")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh")},
        {QStringLiteral("pencil"), QStringLiteral("document-edit")},
        {QStringLiteral("folder.fill"), QStringLiteral("folder-open")},
        {QStringLiteral("eject"), QStringLiteral("media-eject")},
        {QStringLiteral("eject.fill"), QStringLiteral("media-eject")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning")},
        {QStringLiteral("eraser.fill"), QStringLiteral("edit-clear")},
    };
    return names.value(symbol);
}

QIcon Symbols::icon(const QString& symbol, const QColor& color)
{
    QIcon drawn;
    // The drawing is made even when the theme has an icon, since fromTheme() takes its fallback
    // ready-made. The colour reaches only the drawing.
    for (int pixels : {16, 24, 32, 48})
        drawn.addPixmap(SymbolDrawing::pixmap(symbol, pixels, color));
    const QString name = themeName(symbol);
    return name.isEmpty() ? drawn : QIcon::fromTheme(name, drawn);
}

QPixmap Symbols::tinted(const QString& symbol, int pixels, const QColor& color)
{
    if (SymbolDrawing::knows(symbol))
        return SymbolDrawing::pixmap(symbol, pixels, color);
    QPixmap pixmap = QIcon::fromTheme(themeName(symbol)).pixmap(pixels, pixels);
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    return pixmap;
}

QIcon Symbols::appIcon()
{
    QIcon icon = QIcon::fromTheme(QStringLiteral("brelvaro"));
    if (!icon.isNull())
        return icon;
    // The null icon becomes usable with its first pixmap; Qt picks among the sizes added.
    for (int pixels : {16, 32, 48, 64, 128, 256})
        icon.addPixmap(SymbolDrawing::appIcon(pixels));
    return icon;
}

} // namespace brelvaro::ui
