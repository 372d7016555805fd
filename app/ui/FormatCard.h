#pragma once
// The card that starts formatting: red with the warning that everything
// is erased, or grey with the way out of the lock when the disk is locked.
// Offers the whole disk and, on a volume's detail, that partition alone;
// both buttons are off while the disk is locked or an action runs.
#include "app/ui/Card.h"

namespace brelvaro::ui {

class FormatCard : public Card {
    Q_OBJECT
public:
    struct State {
        bool locked = false;
        bool busy = false;
        bool offersPartition = false;
    };
    explicit FormatCard(const State& state, QWidget* parent = nullptr);

signals:
    void wholeDiskClicked();
    void partitionClicked();
};

} // namespace brelvaro::ui
