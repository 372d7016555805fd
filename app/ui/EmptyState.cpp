/*
 * Shows a grey symbol, a title and a description stacked in the middle of the space it is given.
 * The content is fixed at construction, and the widget takes no part in what follows.
 */
#include "app/ui/EmptyState.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/ui/SymbolDrawing.h"
#include "app/ui/Tint.h"

namespace brelvaro::ui {

EmptyState::EmptyState(const QString& symbol, const QString& title, const QString& description, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("emptyState"));
    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);
    // This stretch and the equal one at the end share the spare height, which keeps the block
    // vertically centred.
    column->addStretch(1);
    auto* picture = new QLabel(this);
    picture->setPixmap(SymbolDrawing::pixmap(symbol, 56, Tint::grey()));
    picture->setAlignment(Qt::AlignCenter);
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("emptyTitle"));
    QFont font = titleLabel->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    titleLabel->setFont(font);
    titleLabel->setAlignment(Qt::AlignCenter);
    auto* text = new QLabel(description, this);
    text->setObjectName(QStringLiteral("emptyDescription"));
    text->setAlignment(Qt::AlignCenter);
    // Lets a long description break into lines instead of forcing a minimum width on the widget.
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: %1;").arg(Tint::secondaryText().name()));
    column->addWidget(picture);
    column->addWidget(titleLabel);
    column->addWidget(text);
    column->addStretch(1);
}

} // namespace brelvaro::ui
