#pragma once
// One undo step for a sequence of fallible steps: it runs when the guard goes
// out of scope, unless the sequence disarmed it on reaching its end. What was
// declared before the guard is still there when it runs; so a directory index
// declared before it would roll back only after the undo, and an undo that
// must follow the index's rollback calls rollback() itself first.
// It runs while an error unwinds: its own NTFSError is dropped, since the
// error the caller hears is the first.
#include <utility>

#include "extension/device/NTFSError.h"

namespace brelvaro::ntfs {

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
        } catch (const device::NTFSError&) {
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

} // namespace brelvaro::ntfs
