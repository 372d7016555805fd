/*
 * Builds a card that offers to erase a disk or one partition and reports clicks through its two
 * signals, without starting anything itself. The State is read only during construction: locked
 * picks colours, symbol and text, locked and busy together decide whether the buttons work, and
 * offersPartition decides whether the second one exists. A changed state therefore needs a new
 * card.
 */
#include "app/ui/FormatCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/ui/FlowLayout.h"
#include "app/ui/SymbolDrawing.h"
#include "app/ui/Tint.h"
#include "app/ui/TintedButton.h"

namespace brelvaro::ui {

FormatCard::FormatCard(const State& state, QWidget* parent)
    : Card(state.locked ? Tint::grey() : Tint::red(), state.locked ? 0.08 : 0.1, parent)
{
    setObjectName(QStringLiteral("formatCard"));
    body()->setSpacing(12);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(state.locked ? SymbolDrawing::pixmap(QStringLiteral("lock.fill"), 26, Tint::secondaryText())
                                   : SymbolDrawing::pixmap(QStringLiteral("flame.fill"), 26, Tint::red()));
    head->addWidget(symbol, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* title = new QLabel(QStringLiteral("Formatieren"), this);
    QFont font = title->font();
    // The title scales from the label's own font, so 10 points become 12.5.
    font.setPointSizeF(font.pointSizeF() * 1.25);
    font.setBold(true);
    title->setFont(font);
    auto* text = new QLabel(state.locked ? QStringLiteral("Gesperrt. Klicke links auf das Schloss, um dieses "
                                                          "Laufwerk wieder freizugeben.")
                                         : QStringLiteral("Löscht alle Daten. Name und Format wählst du im "
                                                          "nächsten Schritt."),
                            this);
    text->setObjectName(QStringLiteral("formatText"));
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: %1;").arg(Tint::secondaryText().name()));
    texts->addWidget(title);
    texts->addWidget(text);
    head->addLayout(texts, 1);
    body()->addLayout(head);

    // The layout has no parent yet; addLayout below hands it to the card's body.
    auto* buttons = new FlowLayout(12);
    // With locked false and busy true this is false: the buttons stay visible but cannot be
    // clicked.
    const bool enabled = !state.locked && !state.busy;
    auto* wholeDisk = new TintedButton(QStringLiteral("formatDiskButton"), QStringLiteral("Ganzes Laufwerk formatieren …"),
                                       QStringLiteral("externaldrive.fill.badge.xmark"), Tint::red(),
                                       TintedButton::Weight::prominent, this);
    wholeDisk->setEnabled(enabled);
    // The click is passed on signal to signal. A disabled button emits no clicked, so the card
    // stays silent while enabled is false.
    connect(wholeDisk, &QPushButton::clicked, this, &FormatCard::wholeDiskClicked);
    buttons->addWidget(wholeDisk);
    if (state.offersPartition) {
        auto* partition = new TintedButton(QStringLiteral("formatPartitionButton"), QStringLiteral("Nur diese Partition …"),
                                           QStringLiteral("eraser.fill"), Tint::orange(),
                                           TintedButton::Weight::prominent, this);
        partition->setEnabled(enabled);
        connect(partition, &QPushButton::clicked, this, &FormatCard::partitionClicked);
        buttons->addWidget(partition);
    }
    body()->addLayout(buttons);
}

} // namespace brelvaro::ui
