#pragma once
// A maintenance task as the command-line front ends run it: every log line
// the driver sends goes to the output at once, and a progress bar, drawn on
// a terminal of its own stream, shows how far the task has come. Lives until the task has
// completed; the driver may call it from any thread.
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/fskit/FSTask.h"

namespace brelvaro::maintenance {

class ConsoleTask : public framework::FSTask {
public:
    // bar: where the progress is drawn; none for no bar.
    ConsoleTask(std::ostream& out, std::ostream* bar) : m_out(out), m_bar(bar) {}

    void logMessage(const std::string& message) override;
    void didComplete(std::exception_ptr error) override;

    // Waits for the completion, drawing the progress meanwhile; returns its error (null on success).
    std::exception_ptr waitForCompletion(const framework::FSProgress& progress);
    std::vector<std::string> messages() const;

private:
    void drawBar(std::int64_t percent); // REQUIRES: m_mutex held
    void clearBar();                    // REQUIRES: m_mutex held

    std::ostream& m_out;
    std::ostream* m_bar;
    mutable std::mutex m_mutex;
    std::condition_variable m_completed;
    std::vector<std::string> m_messages;
    std::optional<std::exception_ptr> m_error;
    bool m_barShown = false;
    std::int64_t m_lastPercent = -1;
};

} // namespace brelvaro::maintenance
