/*
 * Sends each message to one process-wide sink, or to syslog while none is set.
 */
#include "platform/fskit/Logger.h"

#include <mutex>
#include <syslog.h>

namespace brelvaro::framework {

namespace {
std::mutex sinkMutex;
// Built on first use, so static initialisers may log; callers hold sinkMutex.
Logger::Sink& currentSink()
{
    static Logger::Sink sink;
    return sink;
}
} // namespace

Logger::Logger(std::string subsystem, std::string category)
    : m_subsystem(std::move(subsystem)), m_category(std::move(category))
{
}

void Logger::setSink(Sink sink)
{
    std::lock_guard<std::mutex> guard(sinkMutex);
    currentSink() = std::move(sink);
}

void Logger::systemLog(LogLevel level, const std::string& subsystem, const std::string& category,
                       const std::string& message)
{
    int priority = level == LogLevel::error ? LOG_ERR : level == LogLevel::info ? LOG_INFO : LOG_DEBUG;
    // The identity stays the subsystem for the life of the process, so keep it static.
    static const std::string identity = subsystem;
    // The first subsystem to get here names the whole process in syslog; later ones differ only by
    // the category in the text.
    static std::once_flag opened;
    std::call_once(opened, [] { ::openlog(identity.c_str(), LOG_PID, LOG_DAEMON); });
    ::syslog(priority, "[%s] %s", category.c_str(), message.c_str());
}

void Logger::write(LogLevel level, const std::string& message) const
{
    // Called through a copy, outside the lock, so a sink may itself log or call setSink; a
    // replaced sink can still finish a running call.
    Sink sink;
    {
        std::lock_guard<std::mutex> guard(sinkMutex);
        sink = currentSink();
    }
    if (sink)
        sink(level, m_subsystem, m_category, message);
    else
        systemLog(level, m_subsystem, m_category, message);
}

} // namespace brelvaro::framework
