// Requests that someone other than the driver's own user could have placed
// or redirected are refused with a log line and left alone.
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "MaintenanceFixture.h"
#include "fskit/FormatRequest.h"
#include "fskit/RequestHandling.h"

namespace {
// Each row of the table spoils one property of the container or of an otherwise valid request. The
// parameterized test then runs the reader and the handler on it and expects the row's reason in
// the log, the request still in place, no result file and an untouched device. The last test shows
// the opposite case, where there is no request and therefore nothing to log.
constexpr std::uint64_t deviceBytes = 64 * 1024 * 1024;
// Has to differ from the user running the tests, which is root.
constexpr uid_t otherUser = 65534;

// The arrange functions capture nothing, so they fit a plain function pointer. A failing ASSERT in
// one only returns from it: the test goes on, but counts as failed.
struct RefusalCase {
    const char* name;
    void (*arrange)(const std::filesystem::path& container, const std::filesystem::path& elsewhere);
    const char* reason; // after "Auftrag ignoriert: „<container>/format-auftrag.plist“" or the folder
    bool aboutFolder;
};

// GoogleTest finds this by its name and prints the row's name instead of its raw bytes.
void PrintTo(const RefusalCase& row, std::ostream* out) { *out << row.name; }

const std::filesystem::path requestName = "format-auftrag.plist";

const RefusalCase refusalCases[] = {
    {"folderWritableByOthers",
     [](const std::filesystem::path& c, const std::filesystem::path&) { ::chmod(c.c_str(), 0777); },
     " ist für andere Benutzer beschreibbar", true},
    {"folderWritableByGroup",
     [](const std::filesystem::path& c, const std::filesystem::path&) { ::chmod(c.c_str(), 0770); },
     " ist für andere Benutzer beschreibbar", true},
    {"folderOfAnotherUser",
     [](const std::filesystem::path& c, const std::filesystem::path&) { ASSERT_EQ(::chown(c.c_str(), otherUser, -1), 0); },
     " gehört nicht dem Benutzer des Treibers", true},
    {"requestIsALink",
     [](const std::filesystem::path& c, const std::filesystem::path& elsewhere) {
         // The link leads to the intact request, so only the link itself can be the reason for the
         // refusal.
         std::filesystem::rename(c / requestName, elsewhere / requestName);
         std::filesystem::create_symlink(elsewhere / requestName, c / requestName);
     },
     " ist ein symbolischer Verweis", false},
    {"requestOfAnotherUser",
     [](const std::filesystem::path& c, const std::filesystem::path&) {
         ASSERT_EQ(::chown((c / requestName).c_str(), otherUser, -1), 0);
     },
     " gehört nicht dem Benutzer des Treibers", false},
    {"requestWritableByOthers",
     [](const std::filesystem::path& c, const std::filesystem::path&) { ::chmod((c / requestName).c_str(), 0666); },
     " ist für andere Benutzer beschreibbar", false},
    {"requestIsAFIFO",
     [](const std::filesystem::path& c, const std::filesystem::path&) {
         // Opening a FIFO for reading normally blocks until a writer comes, so a handler that
         // opened it like a file could hang here. Mode 0600 leaves the file type as the only thing
         // wrong.
         std::filesystem::remove(c / requestName);
         ASSERT_EQ(::mkfifo((c / requestName).c_str(), 0600), 0);
     },
     " ist keine gewöhnliche Datei", false},
};

class ContainerRefusal : public MaintenanceTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ContainerRefusal, RequestIgnoredWithALogLine)
{
    // Root may read all these files anyway, so the refusal has to come from the driver's own
    // checks, not from a permission error.
    if (::geteuid() != 0)
        GTEST_SKIP() << "handing files to another user needs root";
    const RefusalCase& row = GetParam();
    auto resource = std::make_shared<MemoryResource>("disk4s2", deviceBytes);
    writeRequest(requestName, formatRequest("disk4s2", 5, deviceBytes));
    ScopedTempDir elsewhere("brelvaro-elsewhere");
    row.arrange(container(), elsewhere.path());

    EXPECT_FALSE(readFormatRequest(*resource));
    EXPECT_TRUE(handleFormatRequest(resource));
    const std::string shown = row.aboutFolder ? "Ordner „" + container().string() + "“"
                                              : "„" + file(requestName).string() + "“";
    const std::string line = "Auftrag ignoriert: " + shown + row.reason;
    // The reader and the handler each log the refusal once, hence the same line twice.
    EXPECT_EQ(logLines(), (std::vector<std::string>{line, line}));
    // symlink_status looks at the link itself and does not follow it to its target.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(file(requestName))));
    EXPECT_FALSE(std::filesystem::exists(file("format-ergebnis.txt")));
    EXPECT_EQ(resource->bytes, std::vector<std::uint8_t>(deviceBytes));
    ::chmod(container().c_str(), 0700);
}

INSTANTIATE_TEST_SUITE_P(Refusals, ContainerRefusal, ::testing::ValuesIn(refusalCases));

// The folder is open to others here as well, but without a request in it that must not produce a
// log line.
TEST_F(MaintenanceTest, MissingRequestIsNoRefusal)
{
    ::chmod(container().c_str(), 0777);
    MemoryResource resource("disk4s2", deviceBytes);
    EXPECT_FALSE(readFormatRequest(resource));
    EXPECT_EQ(logLines(), std::vector<std::string>{});
    ::chmod(container().c_str(), 0700);
}
} // namespace
