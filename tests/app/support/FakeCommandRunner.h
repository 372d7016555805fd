#pragma once
// A command runner with canned replies, keyed by the whole command line
// (program and arguments joined by blanks). Records every call with the
// thread it came on. Lines without a reply end with status 0 and no output.
// Safe to call from several threads. A line can be made to take its time,
// as a slow device does.
#include <chrono>
#include <mutex>
#include <thread>

#include <QHash>
#include <QList>
#include <QThread>

#include "app/platform/CommandRunner.h"

class FakeCommandRunner final : public brelvaro::platform::CommandRunner {
public:
    struct Call {
        QString program;
        QStringList arguments;
        std::optional<double> timeoutSeconds;
        QThread* thread = nullptr;
        QString line() const
        {
            QStringList words{program};
            words += arguments;
            return words.join(u' ');
        }
    };

    void reply(const QString& line, brelvaro::platform::ShellResult result)
    {
        std::lock_guard lock(m_mutex);
        m_replies.insert(line, std::move(result));
    }

    void delay(const QString& line, std::chrono::milliseconds duration)
    {
        std::lock_guard lock(m_mutex);
        m_delays.insert(line, duration);
    }

    brelvaro::platform::ShellResult run(const QString& program, const QStringList& arguments,
                                        std::optional<double> timeoutSeconds, std::stop_token) override
    {
        std::chrono::milliseconds duration{0};
        brelvaro::platform::ShellResult result{0, {}};
        {
            std::lock_guard lock(m_mutex);
            Call call{program, arguments, timeoutSeconds, QThread::currentThread()};
            m_calls.append(call);
            duration = m_delays.value(call.line(), duration);
            result = m_replies.value(call.line(), result);
        }
        std::this_thread::sleep_for(duration);
        return result;
    }

    // Forgets the replies and the calls.
    void reset()
    {
        std::lock_guard lock(m_mutex);
        m_replies.clear();
        m_delays.clear();
        m_calls.clear();
    }

    QList<Call> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    mutable std::mutex m_mutex;
    QHash<QString, brelvaro::platform::ShellResult> m_replies;
    QHash<QString, std::chrono::milliseconds> m_delays;
    QList<Call> m_calls;
};
