// The format and check tasks: what they tell the task, how they complete,
// and their progress.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "extension/device/NTFSError.h"
#include "extension/fskit/FSKitDevice.h"
#include "extension/fskit/MaintenanceTasks.h"
#include "extension/ntfs/NTFSVolume.h"
#include "platform/fskit/FSError.h"
#include "tests/maintenance/MaintenanceFixture.h"
using namespace brelvaro::framework;
using namespace brelvaro::fskit;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
constexpr std::uint64_t deviceBytes = 64 * 1024 * 1024;

// Opens the volume afresh from the resource's bytes, so the name is what was really written and
// not what a task remembers.
std::string volumeName(MemoryResource& resource)
{
    NTFSVolume volume(std::make_shared<FSKitDevice>(std::shared_ptr<FSBlockDeviceResource>(&resource, [](auto*) {})));
    return volume.volumeName();
}

using MaintenanceTasks = MaintenanceTest;

TEST_F(MaintenanceTasks, WithoutResourceNeitherStarts)
{
    auto task = std::make_shared<RecordingTask>();
    // Binds the fourth argument, so that both start functions have one signature and fit in the
    // same list below.
    auto startCheck = [](std::shared_ptr<FSTask> task, const FSTaskOptions& options,
                         std::shared_ptr<FSBlockDeviceResource> resource) {
        return startCheckTask(std::move(task), options, std::move(resource), CheckTaskRequests::ignored);
    };
    // The missing resource must be refused by an exception from the start call itself, before any
    // completion is awaited.
    for (std::function start : {std::function(&startFormatTask), std::function(startCheck)}) {
        try {
            start(task, {}, nullptr);
            ADD_FAILURE() << "started without a resource";
        } catch (const FSPOSIXError& error) {
            EXPECT_EQ(error.code(), ENXIO);
        }
    }
}

// The label is expected in two places: the task's message and the name read back from the volume.
struct LabelCase {
    const char* name;
    FSTaskOptions options;
    const char* label;
};

void PrintTo(const LabelCase& row, std::ostream* out) { *out << row.name; }

// The label is the argument right after the first "-v". With no flag, or nothing behind it, the
// volume stays unnamed, and "/" and ":" are dropped from the text.
const LabelCase labelCases[] = {
    {"labelAfterFlag", {"-v", "Daten"}, "Daten"},
    {"flagLast", {"-v"}, ""},
    {"noFlag", {"Daten"}, ""},
    {"firstFlagCounts", {"-x", "-v", "Eins", "-v", "Zwei"}, "Eins"},
    {"labelCleaned", {"-v", "a/b:c"}, "abc"},
};

class FormatTaskLabels : public MaintenanceTest, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(FormatTaskLabels, FormatsNTFSWithTheLabel)
{
    auto resource = std::make_shared<MemoryResource>("disk4s2", deviceBytes);
    // The task ignores any request: it always makes NTFS.
    PropertyDictionary request = formatRequest("disk4s2", 5, deviceBytes);
    request["format"] = std::string("exfat");
    writeRequest("format-auftrag.plist", request);
    auto task = std::make_shared<RecordingTask>();
    std::shared_ptr<FSProgress> progress = startFormatTask(task, GetParam().options, resource);
    EXPECT_EQ(progress->totalUnitCount(), 100);

    // Waiting comes before every look at messages, log or volume, since the task may still be
    // working when startFormatTask returns.
    EXPECT_EQ(task->waitForCompletion(), 0);
    EXPECT_EQ(progress->completedUnitCount(), 100);
    EXPECT_EQ(task->messages(), std::vector<std::string>{"Formatiert als NTFS: " + std::string(GetParam().label)});
    EXPECT_EQ(volumeName(*resource), GetParam().label);
    EXPECT_EQ(logLines(), std::vector<std::string>{"Formatiert: disk4s2"});
    EXPECT_TRUE(std::filesystem::exists(file("format-auftrag.plist")));
}

INSTANTIATE_TEST_SUITE_P(Options, FormatTaskLabels, ::testing::ValuesIn(labelCases));

TEST_F(MaintenanceTasks, FailedFormatCompletesWithTheError)
{
    // Below the 16 MiB NTFS needs.
    auto resource = std::make_shared<MemoryResource>("disk4s2", 8 * 1024 * 1024);
    auto task = std::make_shared<RecordingTask>();
    startFormatTask(task, {"-v", "Daten"}, resource);
    const int code = task->waitForCompletion();
    ASSERT_EQ(task->messages().size(), 1u);
    const std::string message = task->messages()[0];
    // rfind with position 0 can match only at the start, so this tests the prefix without
    // searching the rest.
    ASSERT_EQ(message.rfind("Formatieren fehlgeschlagen: ", 0), 0u) << message;
    const std::string description = message.substr(std::strlen("Formatieren fehlgeschlagen: "));
    const std::vector<std::string> log = logLines();
    EXPECT_EQ(log.at(0), message);
    // Only the beginning is compared; the log line may carry more after the description.
    EXPECT_EQ(log.at(1).rfind("NTFS-Fehler [format]: " + description, 0), 0u) << log.at(1);
    EXPECT_NE(code, 0);
}

TEST_F(MaintenanceTasks, CleanCheck)
{
    auto resource = std::make_shared<MemoryResource>("disk4s2", deviceBytes);
    formatNTFS(*resource);
    auto task = std::make_shared<RecordingTask>();
    std::shared_ptr<FSProgress> progress = startCheckTask(task, {}, resource, CheckTaskRequests::ignored);
    EXPECT_EQ(task->waitForCompletion(), 0);
    EXPECT_EQ(progress->completedUnitCount(), 100);
    // The counts belong to a volume without user files: they come from the entries the formatter
    // itself creates.
    EXPECT_EQ(task->messages(), (std::vector<std::string>{"Ordner: 2, Dateien: 10", "Keine Fehler gefunden."}));
}

TEST_F(MaintenanceTasks, CheckWithProblemsSendsFiftyAndTheCount)
{
    // One count below and one above the 200 problems at which the reported total stops.
    for (std::size_t damage : {std::size_t(120), std::size_t(250)}) {
        // A new volume for each round, so the damage of the first does not add to the second.
        auto resource = std::make_shared<MemoryResource>("disk4s2", deviceBytes);
        formatNTFS(*resource);
        // Clears bitmap bits of clusters still in use; each one should give exactly one problem
        // text, in ascending order.
        std::vector<std::string> problems = freedClusterProblems(freeUsedClusters(*resource, damage));
        auto task = std::make_shared<RecordingTask>();
        startCheckTask(task, {}, resource, CheckTaskRequests::ignored);
        EXPECT_EQ(task->waitForCompletion(), EIO);

        std::vector<std::string> expected{"Ordner: 2, Dateien: 10"};
        // Only the first 50 problems are sent one by one. With 120 damaged clusters that makes 1 +
        // 50 + 1 = 52 messages, the last one naming 120; with 250 it is again 52, the last one
        // naming 200.
        expected.insert(expected.end(), problems.begin(), problems.begin() + 50);
        expected.push_back(std::to_string(std::min<std::size_t>(damage, 200)) + " Fehler gefunden (nichts verändert).");
        EXPECT_EQ(task->messages(), expected);
    }
}

TEST_F(MaintenanceTasks, CheckThatCannotOpenFails)
{
    auto resource = std::make_shared<MemoryResource>("disk4s2", deviceBytes);
    auto task = std::make_shared<RecordingTask>();
    startCheckTask(task, {}, resource, CheckTaskRequests::ignored);
    // The blank resource is no NTFS volume, and the code of that error reaches the completion
    // unchanged, unlike the EIO of a check that found problems.
    EXPECT_EQ(task->waitForCompletion(), NTFSError::notNTFS().posixCode());
    EXPECT_EQ(task->messages(),
              std::vector<std::string>{"Prüfung fehlgeschlagen: " + NTFSError::notNTFS().description()});
    // The same description appears under different prefixes: the task gets a sentence for the
    // user, the log names the operation.
    EXPECT_EQ(logLines(),
              std::vector<std::string>{"NTFS-Fehler [check]: " + NTFSError::notNTFS().description()});
}

TEST_F(MaintenanceTasks, CheckCarriesOutAWaitingFormatRequest)
{
    auto resource = std::make_shared<MemoryResource>("disk4s2", deviceBytes);
    writeRequest("format-auftrag.plist", formatRequest("disk4s2", 5, deviceBytes));
    auto task = std::make_shared<RecordingTask>();
    std::shared_ptr<FSProgress> progress = startCheckTask(task, {}, resource, CheckTaskRequests::carriedOut);
    EXPECT_EQ(task->waitForCompletion(), 0);
    EXPECT_EQ(progress->completedUnitCount(), 100);
    // No folder count and no verdict: the format takes the place of the check, and its success is
    // told only by the completion and the result file.
    EXPECT_EQ(task->messages(), std::vector<std::string>{});
    EXPECT_EQ(readText(file("format-ergebnis.txt")), "ok");
    // The name from the request shows that the volume was made by it.
    EXPECT_EQ(volumeName(*resource), "Daten");
}

TEST_F(MaintenanceTasks, CheckReportsAFailedFormatOfARequest)
{
    // Below the 16 MiB NTFS needs.
    const std::uint64_t small = 8 * 1024 * 1024;
    auto resource = std::make_shared<MemoryResource>("disk4s2", small);
    writeRequest("format-auftrag.plist", formatRequest("disk4s2", 5, small));
    auto task = std::make_shared<RecordingTask>();
    std::shared_ptr<FSProgress> progress = startCheckTask(task, {}, resource, CheckTaskRequests::carriedOut);
    const int code = task->waitForCompletion();
    EXPECT_NE(code, 0);
    // The text in the result file serves as the expected message, so the container and the task
    // must be told the same.
    const std::string result = readText(file("format-ergebnis.txt"));
    ASSERT_EQ(result.rfind("Formatieren fehlgeschlagen: ", 0), 0u) << result;
    EXPECT_EQ(task->messages(), std::vector<std::string>{result});
    EXPECT_FALSE(std::filesystem::exists(file("format-auftrag.plist")));
}

TEST_F(MaintenanceTasks, ReadOnlyCheckChecksDespiteARequest)
{
    auto resource = std::make_shared<MemoryResource>("disk4s2", deviceBytes);
    formatNTFS(*resource);
    // Created empty and then given the bytes of a formatted volume, because a read-only resource
    // cannot be formatted itself.
    auto readOnly = std::make_shared<MemoryResource>("disk4s2", 0, false);
    readOnly->bytes = resource->bytes;
    writeRequest("format-auftrag.plist", formatRequest("disk4s2", 5, deviceBytes));
    auto task = std::make_shared<RecordingTask>();
    startCheckTask(task, {}, readOnly, CheckTaskRequests::carriedOut);
    EXPECT_EQ(task->waitForCompletion(), 0);
    // The request cannot be carried out without write access, yet that does not fail the task: the
    // usual check runs and the request stays for later.
    EXPECT_EQ(task->messages(), (std::vector<std::string>{"Ordner: 2, Dateien: 10", "Keine Fehler gefunden."}));
    EXPECT_TRUE(std::filesystem::exists(file("format-auftrag.plist")));
}
} // namespace
