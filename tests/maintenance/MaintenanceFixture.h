#pragma once
// What the request and task tests share: a container of their own put in
// place for the driver, a fixed clock, the driver's log lines, request files
// written as the disk manager writes them, tasks that record what they were
// told, and NTFS volumes made and damaged in memory.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "extension/device/Clock.h"
#include "platform/fskit/FSTask.h"
#include "platform/fskit/PropertyList.h"
#include "tests/fixtures/ScopedTempDir.h"
#include "tests/maintenance/MemoryResource.h"

constexpr double requestNow = 1700000000.0;

class FixedClock : public brelvaro::device::Clock {
public:
    explicit FixedClock(double seconds) : m_date(brelvaro::device::dateFromUnixSeconds(seconds)) {}
    brelvaro::device::Date now() const override { return m_date; }

private:
    brelvaro::device::Date m_date;
};

class RecordingTask : public brelvaro::framework::FSTask {
public:
    void logMessage(const std::string& message) override;
    void didComplete(std::exception_ptr error) override;
    // The completion's POSIX code (0 for success) once it came; fails the test after a while.
    int waitForCompletion();
    std::vector<std::string> messages() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_completed;
    std::vector<std::string> m_messages;
    std::optional<std::exception_ptr> m_error;
    int m_completions = 0;
};

class MaintenanceTest : public ::testing::Test {
protected:
    MaintenanceTest();
    ~MaintenanceTest() override;

    // The container lies in a folder of its own, which a test may change too.
    const std::filesystem::path& container() const { return m_container; }
    std::filesystem::path file(const std::string& name) const { return m_container / name; }
    // The driver's log lines so far, at every level.
    std::vector<std::string> logLines() const;

    // A request as the disk manager writes it (XML).
    void writeRequest(const std::string& name, const brelvaro::framework::PropertyDictionary& request) const;
    static brelvaro::framework::PropertyDictionary formatRequest(const std::string& bsd, double ageSeconds, std::uint64_t bytes);

private:
    ScopedTempDir m_folder{"brelvaro-container", privateTempParent()};
    std::filesystem::path m_container;
    std::shared_ptr<std::vector<std::string>> m_log;
    std::shared_ptr<std::mutex> m_logMutex;
};

std::string readText(const std::filesystem::path& file);

// An NTFS volume made by our formatter on the resource.
void formatNTFS(MemoryResource& resource, const std::string& label = "");
// Marks the first count clusters in use as free in $Bitmap; returns those clusters.
std::vector<std::uint64_t> freeUsedClusters(MemoryResource& resource, std::size_t count);
// The checker's texts for those clusters, in the order it reports them.
std::vector<std::string> freedClusterProblems(const std::vector<std::uint64_t>& clusters);
