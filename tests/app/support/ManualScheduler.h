/*
 * Keeps callbacks with absolute due times and runs them inside advance() on the caller's thread,
 * so tests need neither waiting nor an event loop.
 */
#pragma once
// A scheduler whose time moves only when the test advances it. Callbacks
// run in the order they fall due; those of a deleted context are dropped.
#include <algorithm>
#include <vector>

#include <QPointer>

#include "app/platform/Scheduler.h"

class ManualScheduler final : public brelvaro::platform::Scheduler {
public:
    void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> callback) override
    {
        m_pending.push_back(Pending{m_now + delay, m_order++, context, std::move(callback)});
    }

    void advance(std::chrono::milliseconds step)
    {
        const std::chrono::milliseconds until = m_now + step;
        // Searched anew each round, since a callback may add entries that fall due within this
        // same step.
        for (;;) {
            auto due = std::min_element(m_pending.begin(), m_pending.end(), [](const Pending& a, const Pending& b) {
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
            if (due == m_pending.end() || due->due > until)
                break;
            // Taken out before the call: a callback that calls after() may reallocate the vector
            // and invalidate due.
            Pending next = std::move(*due);
            m_pending.erase(due);
            m_now = next.due;
            if (next.context)
                next.callback();
        }
        m_now = until;
    }

    // Entries of a deleted context count until their due time is reached.
    std::size_t pendingCount() const { return m_pending.size(); }

private:
    struct Pending {
        std::chrono::milliseconds due;
        unsigned long order;
        QPointer<QObject> context;
        std::function<void()> callback;
    };
    std::vector<Pending> m_pending;
    std::chrono::milliseconds m_now{0};
    unsigned long m_order = 0;
};
