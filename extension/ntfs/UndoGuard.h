#pragma once
// One undo step for a sequence of fallible steps: it runs when the guard goes
// out of scope, unless the sequence disarmed it on reaching its end. Declared
// after the objects its undo must outlast and before those it must follow (a
// DirIndex rolls itself back first), so that unwinding keeps the order.
// It runs while an error unwinds: its own NTFSError is dropped, since the
// error the caller hears is the first.
#include <utility>

#include "device/NTFSError.h"

template <class Undo>
class UndoGuard {
public:
    explicit UndoGuard(Undo undo) : m_undo(std::move(undo)) {}
    ~UndoGuard()
    {
        if (!m_armed)
            return;
        try {
            m_undo();
        } catch (const NTFSError&) {
            // What the undo could not take back stays as the failed step left it.
        }
    }
    UndoGuard(const UndoGuard&) = delete;
    UndoGuard& operator=(const UndoGuard&) = delete;

    void disarm() { m_armed = false; }

private:
    Undo m_undo;
    bool m_armed = true;
};
