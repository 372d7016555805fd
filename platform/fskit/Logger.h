#pragma once
// The system log, as a subsystem and category write to it. Messages are
// composed by the caller. Where they go is the process's sink: the system
// log by default; hosts may add their terminal and tests capture them.
#include <functional>
#include <string>

namespace brelvaro::framework {

enum class LogLevel { debug, info, error };

class Logger {
public:
    using Sink = std::function<void(LogLevel level, const std::string& subsystem, const std::string& category,
                                    const std::string& message)>;

    Logger(std::string subsystem, std::string category);

    void debug(const std::string& message) const { write(LogLevel::debug, message); }
    void info(const std::string& message) const { write(LogLevel::info, message); }
    void error(const std::string& message) const { write(LogLevel::error, message); }

    // Replaces the process-wide sink; an empty sink restores the system log.
    static void setSink(Sink sink);
    // The default sink: syslog, identified by the subsystem.
    static void systemLog(LogLevel level, const std::string& subsystem, const std::string& category,
                          const std::string& message);

private:
    void write(LogLevel level, const std::string& message) const;
    std::string m_subsystem;
    std::string m_category;
};

} // namespace brelvaro::framework
