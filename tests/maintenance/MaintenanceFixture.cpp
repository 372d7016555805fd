/*
 * Puts the driver into a controlled environment for each test and supplies the helpers that
 * prepare volumes and read results. The fixture's constructor replaces the process-wide container,
 * clock and log sink, and its destructor puts them back, so tests in one process must run one
 * after another. Recorded messages and log lines are guarded by mutexes, as tasks may report from
 * another thread. The volume helpers work on the bytes of a MemoryResource, either through the
 * driver's own device class or by changing them directly.
 */
#include "tests/maintenance/MaintenanceFixture.h"

#include <fstream>
#include <sstream>

#include "extension/format/NTFSFormatter.h"
#include "extension/fskit/FSKitDevice.h"
#include "extension/fskit/Services.h"
#include "extension/ntfs/AttrType.h"
#include "extension/ntfs/NTFSVolume.h"
#include "platform/fskit/FSError.h"
#include "platform/fskit/Logger.h"
using namespace brelvaro::format;
using namespace brelvaro::framework;
using namespace brelvaro::fskit;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

void RecordingTask::logMessage(const std::string& message)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_messages.push_back(message);
}

void RecordingTask::didComplete(std::exception_ptr error)
{
    {
        // An engaged m_error marks completion even when the pointer in it is null, which means
        // success. The lock ends before the notify, so the woken waiter need not wait for it
        // again.
        std::lock_guard<std::mutex> guard(m_mutex);
        m_error = error;
        ++m_completions;
    }
    m_completed.notify_all();
}

int RecordingTask::waitForCompletion()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Waits on the state and not just the signal, so a completion that came before this call is
    // seen at once. After 60 seconds the test fails and -1 is returned.
    if (!m_completed.wait_for(lock, std::chrono::seconds(60), [this] { return m_error.has_value(); })) {
        ADD_FAILURE() << "the task did not complete";
        return -1;
    }
    EXPECT_EQ(m_completions, 1);
    return posixCodeOf(*m_error);
}

std::vector<std::string> RecordingTask::messages() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_messages;
}

MaintenanceTest::MaintenanceTest()
    : m_container(m_folder / "container"), m_log(std::make_shared<std::vector<std::string>>()),
      m_logMutex(std::make_shared<std::mutex>())
{
    std::filesystem::create_directory(m_container);
    std::filesystem::permissions(m_container, std::filesystem::perms::owner_all);
    overrideSharedContainer(m_container);
    overrideDriverClock(std::make_shared<FixedClock>(requestNow));
    // The sink holds its own shares of the log and mutex, so a line that arrives while the fixture
    // is being destroyed still finds both alive.
    Logger::setSink([log = m_log, mutex = m_logMutex](LogLevel, const std::string&, const std::string&,
                                                        const std::string& message) {
        std::lock_guard<std::mutex> guard(*mutex);
        log->push_back(message);
    });
}

MaintenanceTest::~MaintenanceTest()
{
    Logger::setSink({});
    overrideDriverClock(nullptr);
    overrideSharedContainer(std::nullopt);
}

std::vector<std::string> MaintenanceTest::logLines() const
{
    std::lock_guard<std::mutex> guard(*m_logMutex);
    return *m_log;
}

void MaintenanceTest::writeRequest(const std::string& name, const PropertyDictionary& request) const
{
    std::ofstream(file(name), std::ios::binary) << xmlPropertyList(request);
}

PropertyDictionary MaintenanceTest::formatRequest(const std::string& bsd, double ageSeconds, std::uint64_t bytes)
{
    // An age of 89 gives a time of 1700000000 - 89 = 1699999911.
    return {{"bsd", bsd}, {"zeit", requestNow - ageSeconds}, {"bytes", bytes}, {"name", std::string("Daten")}};
}

std::string readText(const std::filesystem::path& file)
{
    // A missing file yields an empty string, not an exception, so a comparison with "ok" simply
    // fails.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void formatNTFS(MemoryResource& resource, const std::string& label)
{
    // The empty deleter lends the resource without owning it; the caller's object must outlive the
    // device.
    FSKitDevice device(std::shared_ptr<FSBlockDeviceResource>(&resource, [](FSBlockDeviceResource*) {}));
    NTFSFormatter::format(device, resource.bytes.size(), std::ptrdiff_t(resource.blockSize()), label, 0);
}

std::vector<std::uint64_t> freeUsedClusters(MemoryResource& resource, std::size_t count)
{
    auto device = std::make_shared<FSKitDevice>(std::shared_ptr<FSBlockDeviceResource>(&resource, [](auto*) {}));
    NTFSVolume volume(device);
    AttrStream bitmap = volume.dataStream(SystemRecord::bitmap);
    const auto clusterBytes = std::uint64_t(volume.clusterSize());
    std::vector<std::uint64_t> freed;
    for (const Run& run : bitmap.runs) {
        for (std::uint64_t at = 0; at < run.length * clusterBytes && freed.size() < count; ++at) {
            // The byte is found on the device through the run's lcn, while the cluster number
            // below comes from its vcn, the place within the bitmap.
            const std::uint64_t position = (*run.lcn * clusterBytes) + at;
            std::uint8_t& byte = resource.bytes[position];
            for (int bit = 0; bit < 8 && freed.size() < count; ++bit) {
                if (byte & (1u << bit)) {
                    byte = std::uint8_t(byte & ~(1u << bit));
                    // Each byte covers eight clusters, lowest bit first: byte 2 of the first run,
                    // bit 3, is cluster 2 * 8 + 3 = 19.
                    freed.push_back(((run.vcn * clusterBytes) + at) * 8 + std::uint64_t(bit));
                }
            }
        }
    }
    EXPECT_EQ(freed.size(), count) << "the volume uses too few clusters";
    return freed;
}

std::vector<std::string> freedClusterProblems(const std::vector<std::uint64_t>& clusters)
{
    std::vector<std::string> texts;
    for (std::uint64_t cluster : clusters)
        texts.push_back("Cluster " + std::to_string(cluster) + " wird benutzt, ist aber als frei markiert");
    return texts;
}
