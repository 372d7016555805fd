#pragma once
// The grey card of a detail view listing facts as rows: the label in the
// secondary colour, the value as selectable text. Each value label is
// named "fact.<label>" for the tests.
#include <QPair>
#include <QString>

#include "app/ui/Card.h"

namespace brelvaro::ui {

class FactsCard : public Card {
public:
    using Fact = QPair<QString, QString>;
    explicit FactsCard(const QList<Fact>& facts, QWidget* parent = nullptr);
};

} // namespace brelvaro::ui
