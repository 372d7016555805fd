/*
 * Hooks a sink into the logger for the lifetime of the object and gathers the level and text of
 * each line, so that a test can compare or clear them.
 */
#pragma once
// Collects what the driver logs while it lives, instead of the system log.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fskit/Logger.h"

class LogCapture {
public:
    struct Line {
        brelvaro::framework::LogLevel level;
        std::string message;
    };

    LogCapture()
    {
        // The sink holds this, so the destructor has to take it out before the members go.
        brelvaro::framework::Logger::setSink([this](brelvaro::framework::LogLevel level, const std::string&, const std::string&, const std::string& message) {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_lines.push_back({level, message});
        });
    }
    ~LogCapture() { brelvaro::framework::Logger::setSink({}); }

    std::vector<Line> lines() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_lines;
    }
    std::vector<std::string> messages() const
    {
        // No lock here: lines() takes it and returns a copy, and one thread must not lock a
        // std::mutex twice.
        std::vector<std::string> texts;
        for (const Line& line : lines())
            texts.push_back(line.message);
        return texts;
    }
    bool contains(const std::string& message) const
    {
        std::vector<std::string> texts = messages();
        return std::find(texts.begin(), texts.end(), message) != texts.end();
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_lines.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Line> m_lines;
};
