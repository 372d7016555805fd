#pragma once
// A maintenance task (check or format) that the host started: the file
// system reports log lines and its completion through it, and its progress
// through the FSProgress it returned when the task started.
#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace brelvaro::framework {

// Options of a load or a task, as the host passed them ("-f", "-v", label …).
using FSTaskOptions = std::vector<std::string>;

class FSTask {
public:
    virtual ~FSTask() = default;
    virtual void logMessage(const std::string& message) = 0;
    // Called once; error null on success.
    virtual void didComplete(std::exception_ptr error) = 0;
};

class FSProgress {
public:
    explicit FSProgress(std::int64_t totalUnitCount) : m_total(totalUnitCount) {}
    std::int64_t totalUnitCount() const { return m_total; }
    std::int64_t completedUnitCount() const { return m_completed.load(); }
    void setCompletedUnitCount(std::int64_t units) { m_completed.store(units); }

private:
    std::int64_t m_total;
    std::atomic<std::int64_t> m_completed{0};
};

} // namespace brelvaro::framework
