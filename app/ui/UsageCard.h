#pragma once
// How full a mounted volume is: a bar of the used part in the file-system
// colour, and below it the used size with a dot of that colour and the free
// size at the right.
#include <cstdint>

#include "app/ui/Card.h"

namespace brelvaro::ui {

class UsageCard : public Card {
public:
    UsageCard(const QColor& color, std::int64_t sizeBytes, std::int64_t freeBytes, QWidget* parent = nullptr);
};

} // namespace brelvaro::ui
