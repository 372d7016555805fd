#pragma once
// What an NTFS volume allows: green when it is writable, orange when it is
// only readable, with the reason and, when read-only, the buttons to check
// it and to mount it writable with our driver (that one only while the
// driver is chosen). Every control is off while an action runs.
#include "app/ui/Card.h"

namespace brelvaro::ui {

class NtfsCard : public Card {
    Q_OBJECT
public:
    struct State {
        bool writable = false;
        bool systemBackend = false;
        bool driverAvailable = true;
        bool busy = false;
    };
    explicit NtfsCard(const State& state, QWidget* parent = nullptr);

signals:
    void checkClicked();
    void mountWritableClicked();
};

} // namespace brelvaro::ui
