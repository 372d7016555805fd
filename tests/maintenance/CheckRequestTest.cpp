// The check request: the result file's texts, and when it is answered at all.
#include <gtest/gtest.h>

#include "extension/device/NTFSError.h"
#include "extension/fskit/RequestHandling.h"
#include "tests/maintenance/MaintenanceFixture.h"
using namespace brelvaro::framework;
using namespace brelvaro::fskit;

using namespace brelvaro::device;

namespace {
// Each test places a dated request beside an in-memory device, calls handleCheckRequest and
// compares the result file, the log and whether the request is still there. A request that is
// taken up leaves a result, even if the volume does not open. One with the wrong age or device
// changes nothing and is not logged.
constexpr std::uint64_t deviceBytes = 64 * 1024 * 1024;

// Joins the first count lines without a trailing newline; count must not exceed the number of
// lines.
std::string joined(const std::vector<std::string>& lines, std::size_t count)
{
    std::string text;
    for (std::size_t index = 0; index < count; ++index)
        text += (index ? "\n" : "") + lines[index];
    return text;
}

class CheckRequest : public MaintenanceTest {
protected:
    // Dates the request back from the fixture's fixed time; a negative age puts it in the future.
    void request(double ageSeconds, const std::string& bsd = "disk4s2")
    {
        writeRequest("pruef-auftrag.plist", {{"bsd", bsd}, {"zeit", requestNow - ageSeconds}});
    }
    std::string result() const { return readText(file("pruef-ergebnis.txt")); }

    std::shared_ptr<MemoryResource> resource = std::make_shared<MemoryResource>("disk4s2", deviceBytes);
};

TEST_F(CheckRequest, CleanVolumeIsOkWithItsCounts)
{
    formatNTFS(*resource);
    request(89);
    handleCheckRequest(resource);
    // A new volume: the root and $Extend; the system files in both.
    EXPECT_EQ(result(), "ok\nOrdner: 2, Dateien: 10");
    EXPECT_FALSE(std::filesystem::exists(file("pruef-auftrag.plist")));
    EXPECT_EQ(logLines(), std::vector<std::string>{"Prüf-Auftrag disk4s2: ok\nOrdner: 2, Dateien: 10"});
}

TEST_F(CheckRequest, ProblemsAreCountedAndTheFirstFiftyListed)
{
    // One damage below the limit of 200 texts and one above it: 120 is reported as 120, 250 as
    // 200.
    for (std::size_t damage : {std::size_t(120), std::size_t(250)}) {
        formatNTFS(*resource);
        std::vector<std::string> problems = freedClusterProblems(freeUsedClusters(*resource, damage));
        request(5);
        handleCheckRequest(resource);
        // The checker keeps 200 texts; the count is the one it kept.
        const std::size_t kept = std::min<std::size_t>(damage, 200);
        EXPECT_EQ(result(), "FEHLER: " + std::to_string(kept) + " gefunden\nOrdner: 2, Dateien: 10\n" +
                                joined(problems, 50));
    }
    const std::string line = logLines().back();
    // The log keeps only the first 60 characters of the result, newlines included, so the text
    // breaks off inside the first problem.
    EXPECT_EQ(line, "Prüf-Auftrag disk4s2: FEHLER: 200 gefunden\nOrdner: 2, Dateien: 10\nCluster 0 wird b");
}

TEST_F(CheckRequest, VolumeThatCannotBeOpenedIsReported)
{
    // The device is not formatted here, so there is no NTFS volume to open.
    request(5);
    handleCheckRequest(resource);
    EXPECT_EQ(result(), "FEHLER: Prüfung nicht möglich (" + NTFSError::notNTFS().description() + ")");
}

TEST_F(CheckRequest, IgnoredOutsideItsWindowOrForAnotherDevice)
{
    formatNTFS(*resource);
    // Age 90 is just too old, as 89 is still answered above; -0.5 lies in the future; the last has
    // a good age but names another device.
    for (auto [age, bsd] : {std::pair{90.0, "disk4s2"}, {-0.5, "disk4s2"}, {0.0, "disk4s1"}}) {
        request(age, bsd);
        handleCheckRequest(resource);
        EXPECT_TRUE(std::filesystem::exists(file("pruef-auftrag.plist")));
        EXPECT_FALSE(std::filesystem::exists(file("pruef-ergebnis.txt")));
    }
    EXPECT_EQ(logLines(), std::vector<std::string>{});
}
} // namespace
