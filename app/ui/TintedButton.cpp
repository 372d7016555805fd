/*
 * Builds a push button whose look is a style sheet made once, in the constructor, from one colour
 * and the weight. The letter colour is worked out first, because both the drawn icon and the label
 * use it.
 */
#include "app/ui/TintedButton.h"

#include "app/ui/Symbols.h"
#include "app/ui/Tint.h"

namespace brelvaro::ui {

namespace {

// The opacity replaces the colour's own alpha: (0, 122, 255) at 0.14 gives rgba(0,122,255,0.14).
QString rgba(const QColor& color, double opacity)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(opacity, 0, 'f', 2);
}

} // namespace

TintedButton::TintedButton(const QString& objectName, const QString& label, const QString& symbol,
                           const QColor& color, Weight weight, QWidget* parent)
    : QPushButton(label, parent)
{
    setObjectName(objectName);
    setAccessibleName(label);
    setFocusPolicy(Qt::StrongFocus);
    // Keeps a dialog from turning this into its default button on focus.
    setAutoDefault(false);
    const bool prominent = weight == Weight::prominent;
    // darker(170) divides the brightness by 1.7, so 255 becomes 150 and the letters stand out on
    // the pale fill.
    const QColor letters = prominent ? QColor(Qt::white) : color.darker(170);
    if (!symbol.isEmpty()) {
        setIcon(Symbols::icon(symbol, letters));
        setIconSize(QSize(16, 16));
    }
    const QString fill = prominent ? rgba(color, 1.0) : rgba(color, 0.14);
    const QString pressed = prominent ? rgba(color.darker(115), 1.0) : rgba(color, 0.26);
    const QString disabledLetters = prominent ? QStringLiteral("rgba(255,255,255,0.75)") : rgba(color, 0.45);
    // The focus border is 1px wider and its padding 1px smaller, 2 + 5 = 1 + 6, so the label
    // doesn't move.
    setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3;"
                                 " border-radius: 7px; padding: 6px 14px; font-weight: 600; }"
                                 "QPushButton:pressed { background: %4; }"
                                 "QPushButton:focus { border: 2px solid %5; padding: 5px 13px; }"
                                 "QPushButton:disabled { background: %6; color: %7; border-color: %6; }")
                      .arg(fill, letters.name(), rgba(color, prominent ? 1.0 : 0.35), pressed,
                           rgba(QColor(0x1a, 0x1a, 0x1a), 0.85), rgba(color, prominent ? 0.4 : 0.08),
                           disabledLetters));
    setMinimumHeight(34);
}

} // namespace brelvaro::ui
