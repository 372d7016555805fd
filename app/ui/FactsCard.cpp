/*
 * Turns a list of label and value pairs into a two-column grid inside a grey card, built once in
 * the constructor.
 */
#include "app/ui/FactsCard.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/ui/Tint.h"

namespace brelvaro::ui {

FactsCard::FactsCard(const QList<Fact>& facts, QWidget* parent)
    : Card(Tint::grey(), 0.08, parent)
{
    setObjectName(QStringLiteral("factsCard"));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(6);
    // Column 1 takes the spare width, so long values wrap there while the labels keep their own
    // width.
    grid->setColumnStretch(1, 1);
    int row = 0;
    for (const Fact& fact : facts) {
        auto* label = new QLabel(fact.first, this);
        label->setStyleSheet(QStringLiteral("color: %1;").arg(Tint::secondaryText().name()));
        auto* value = new QLabel(fact.second, this);
        value->setObjectName(QStringLiteral("fact.") + fact.first);
        value->setAccessibleName(fact.first);
        value->setWordWrap(true);
        // Values are shown literally; with automatic detection, a value that looks like markup
        // would be rendered instead.
        value->setTextFormat(Qt::PlainText);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        value->setFocusPolicy(Qt::TabFocus);
        label->setBuddy(value);
        grid->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(value, row, 1, Qt::AlignTop);
        ++row;
    }
    body()->addLayout(grid);
}

} // namespace brelvaro::ui
