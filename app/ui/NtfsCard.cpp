/*
 * Builds a card that tells whether an NTFS volume can be written to, from a State passed in once.
 * Colour, symbol, headline and explanation follow state.writable, and the two buttons are created
 * in the read-only case alone. Clicks leave as signals, so the card itself neither checks nor
 * mounts. It has no way to take a new State later: a changed volume needs a new card.
 */
#include "app/ui/NtfsCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/ui/FlowLayout.h"
#include "app/ui/SymbolDrawing.h"
#include "app/ui/Tint.h"
#include "app/ui/TintedButton.h"

namespace brelvaro::ui {

NtfsCard::NtfsCard(const State& state, QWidget* parent)
    : Card(state.writable ? Tint::green() : Tint::orange(), 0.12, parent)
{
    setObjectName(QStringLiteral("ntfsCard"));
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(state.writable
                          ? SymbolDrawing::pixmap(QStringLiteral("checkmark.circle.fill"), 36, Tint::green())
                          : SymbolDrawing::pixmap(QStringLiteral("eye.circle.fill"), 36, Tint::orange()));
    row->addWidget(symbol, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* headline = new QLabel(state.writable ? QStringLiteral("Lesen und Schreiben aktiv")
                                               : QStringLiteral("Nur lesbar"),
                                this);
    headline->setObjectName(QStringLiteral("ntfsHeadline"));
    // font() hands out a copy, so the bold flag has no effect until setFont gives it back.
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    QString explanation;
    if (state.writable)
        explanation = QStringLiteral("Du kannst Dateien auf dieses NTFS-Laufwerk kopieren, ändern und löschen.");
    else if (state.systemBackend)
        explanation = QStringLiteral("In den Einstellungen ist „System-Treiber (nur Lesen)“ gewählt. Für "
                                     "Schreibzugriff dort den Brelvaro-Treiber wählen.");
    else
        explanation = QStringLiteral("Dieses Laufwerk ist gerade nur lesbar eingebunden. Binde es schreibbar ein.");
    auto* text = new QLabel(explanation, this);
    text->setObjectName(QStringLiteral("ntfsText"));
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: %1;").arg(Tint::secondaryText().name()));
    texts->addWidget(headline);
    texts->addWidget(text);
    // Stretch 1 against the symbol's 0 gives the texts the spare width, which the wrapped
    // explanation needs.
    row->addLayout(texts, 1);
    body()->addLayout(row);

    if (!state.writable) {
        auto* buttons = new FlowLayout(10);
        auto* check = new TintedButton(QStringLiteral("checkButton"), QStringLiteral("Prüfen"), QString(),
                                       Tint::grey(), TintedButton::Weight::plain, this);
        check->setToolTip(QStringLiteral("Prüft das Laufwerk mit dem eigenen Prüfer; liest nur, verändert nichts"));
        check->setEnabled(!state.busy);
        auto* writable = new TintedButton(QStringLiteral("mountWritableButton"), QStringLiteral("Schreibbar einbinden"),
                                          QStringLiteral("pencil"), Tint::green(), TintedButton::Weight::prominent,
                                          this);
        // Stricter than the check button: with busy false and driverAvailable false, check stays
        // usable and this one is greyed.
        writable->setEnabled(!state.busy && state.driverAvailable);
        // Signal connected to signal: the bool that clicked carries is dropped, since the card's
        // signals take no arguments.
        connect(check, &QPushButton::clicked, this, &NtfsCard::checkClicked);
        connect(writable, &QPushButton::clicked, this, &NtfsCard::mountWritableClicked);
        buttons->addWidget(check);
        buttons->addWidget(writable);
        body()->addLayout(buttons);
    }
}

} // namespace brelvaro::ui
