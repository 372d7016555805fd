#pragma once
// An administrator session with canned results, keyed by the argument
// vector joined by blanks; unknown vectors are granted with status 0 and no
// output. Records every vector.
#include <mutex>

#include <QHash>
#include <QList>

#include "app/platform/AdminSession.h"

class FakeAdminSession final : public brelvaro::platform::AdminSession {
public:
    void reply(const QString& line, brelvaro::platform::AdminResult result)
    {
        std::lock_guard lock(m_mutex);
        m_replies.insert(line, std::move(result));
    }

    brelvaro::platform::AdminResult run(const QStringList& argv) override
    {
        std::lock_guard lock(m_mutex);
        m_calls.append(argv);
        return m_replies.value(argv.join(u' '), brelvaro::platform::AdminResult{
                                                    brelvaro::platform::AdminResult::Access::granted, {0, {}}});
    }

    // Forgets the replies and the calls.
    void reset()
    {
        std::lock_guard lock(m_mutex);
        m_replies.clear();
        m_calls.clear();
    }

    QList<QStringList> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    mutable std::mutex m_mutex;
    QHash<QString, brelvaro::platform::AdminResult> m_replies;
    QList<QStringList> m_calls;
};
