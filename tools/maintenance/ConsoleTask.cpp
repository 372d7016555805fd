/*
 * Prints a task's messages as they arrive and keeps a progress bar below them until the task
 * completes. The driver calls logMessage() and didComplete() while another thread sits in
 * waitForCompletion(), which polls the progress and draws. One mutex guards the messages, the
 * completion and the state of the bar, so a message and a redraw cannot mix.
 */
#include "tools/maintenance/ConsoleTask.h"

#include <algorithm>
#include <chrono>

namespace brelvaro::maintenance {

namespace {
constexpr int barWidth = 40;
constexpr auto redrawInterval = std::chrono::milliseconds(100);
} // namespace

void ConsoleTask::logMessage(const std::string& message)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_messages.push_back(message);
    // The bar is erased first, or the message would be written behind it; afterwards it is drawn
    // again with its last value. A value of -1 means it was never drawn.
    clearBar();
    m_out << message << '\n' << std::flush;
    if (m_bar && m_lastPercent >= 0)
        drawBar(m_lastPercent);
}

void ConsoleTask::didComplete(std::exception_ptr error)
{
    // Notified under the lock: the waiter may destroy this object as soon as it sees the error.
    std::lock_guard<std::mutex> guard(m_mutex);
    m_error = error;
    m_completed.notify_all();
}

std::exception_ptr ConsoleTask::waitForCompletion(const framework::FSProgress& progress)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Waiting releases the mutex, so messages get through between redraws. The optional tells "not
    // completed" from "completed with a null error".
    while (!m_completed.wait_for(lock, redrawInterval, [this] { return m_error.has_value(); })) {
        if (!m_bar)
            continue;
        // A total of at least 1 avoids a division by zero; 3 of 8 units give 300 / 8 = 37 percent.
        const std::int64_t total = std::max<std::int64_t>(progress.totalUnitCount(), 1);
        const std::int64_t percent = std::clamp<std::int64_t>(progress.completedUnitCount() * 100 / total, 0, 100);
        if (percent != m_lastPercent || !m_barShown)
            drawBar(percent);
    }
    clearBar();
    return *m_error;
}

std::vector<std::string> ConsoleTask::messages() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_messages;
}

void ConsoleTask::drawBar(std::int64_t percent)
{
    // 37 percent gives 37 * 40 / 100 = 14 marks and 26 spaces.
    const auto filled = int(percent * barWidth / 100);
    *m_bar << "\r[" << std::string(std::size_t(filled), '#') << std::string(std::size_t(barWidth - filled), ' ') << "] "
          << percent << " %" << std::flush;
    m_barShown = true;
    m_lastPercent = percent;
}

void ConsoleTask::clearBar()
{
    if (!m_barShown)
        return;
    // Back to the start of the line and erase it, so the next line starts clean.
    *m_bar << "\r\033[K" << std::flush;
    m_barShown = false;
}

} // namespace brelvaro::maintenance
