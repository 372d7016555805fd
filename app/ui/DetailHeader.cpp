/*
 * Lays out a row of icon tile, text column and optional badge once, from the constructor's
 * arguments. It keeps no references to its parts and offers no setters, so a changed title or lock
 * state needs a new header.
 */
#include "app/ui/DetailHeader.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/ui/IconTile.h"
#include "app/ui/SymbolDrawing.h"
#include "app/ui/Tint.h"

namespace brelvaro::ui {

DetailHeader::DetailHeader(const QString& symbol, const QColor& color, const QString& title,
                           const QString& subtitle, bool locked, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    row->addWidget(new IconTile(symbol, color, 64, this));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("detailTitle"));
    QFont font = titleLabel->font();
    // Scaled from the default font instead of set to a fixed size, so the title follows the user's
    // font setting: 10 points become 16.
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    titleLabel->setFont(font);
    titleLabel->setWordWrap(true);
    titleLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* subtitleLabel = new QLabel(subtitle, this);
    subtitleLabel->setObjectName(QStringLiteral("detailSubtitle"));
    subtitleLabel->setWordWrap(true);
    // The colour is written into the style sheet as text when the header is built, so a later
    // palette change does not reach this label.
    subtitleLabel->setStyleSheet(QStringLiteral("color: %1;").arg(Tint::secondaryText().name()));
    texts->addWidget(titleLabel);
    texts->addWidget(subtitleLabel);
    // The stretch of 1 gives the texts the width left over by tile and badge, which moves the
    // badge to the right edge.
    row->addLayout(texts, 1);

    if (locked) {
        auto* badge = new QFrame(this);
        badge->setObjectName(QStringLiteral("lockedBadge"));
        badge->setAccessibleName(QStringLiteral("Gesperrt"));
        // The background is tied to the object name because QLabel derives from QFrame: a plain
        // QFrame rule would also give the two labels inside a rounded box of their own. The QLabel
        // rule reaches just the badge's labels, since the sheet is set on the badge.
        badge->setStyleSheet(QStringLiteral("QFrame#lockedBadge { background: %1; border-radius: 8px; }"
                                            " QLabel { color: white; font-weight: 600; }")
                                 .arg(Tint::green().name()));
        auto* inside = new QHBoxLayout(badge);
        inside->setContentsMargins(12, 6, 12, 6);
        inside->setSpacing(6);
        auto* symbolLabel = new QLabel(badge);
        // Drawn in white to match the word beside it; the style sheet's text colour has no effect
        // on a pixmap.
        symbolLabel->setPixmap(SymbolDrawing::pixmap(QStringLiteral("lock.fill"), 16, Qt::white));
        auto* word = new QLabel(QStringLiteral("Gesperrt"), badge);
        word->setObjectName(QStringLiteral("lockedBadgeText"));
        inside->addWidget(symbolLabel);
        inside->addWidget(word);
        row->addWidget(badge, 0, Qt::AlignVCenter);
    }
}

} // namespace brelvaro::ui
