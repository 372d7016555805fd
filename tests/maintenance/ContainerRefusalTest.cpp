// Requests that someone other than the driver's own user could have placed
// or redirected are refused with a log line and left alone.
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "extension/fskit/BrelvaroFSExtension.h"
#include "extension/fskit/FormatRequest.h"
#include "extension/fskit/RequestHandling.h"
#include "tests/maintenance/MaintenanceFixture.h"
using namespace brelvaro::framework;
using namespace brelvaro::fskit;

using namespace brelvaro::device;

namespace {
// Both parameterised suites work the same way: they set up a request or marker that would be
// accepted, let one table row spoil a single property of it, and then compare the answer and the
// exact log text. Each row carries its own change and the reason expected in the log, so a new
// case needs only a new row. The rows that hand files to another user need root, and without it
// both suites skip all their rows. A last test covers the absence of any request, which must not
// be logged.
constexpr std::uint64_t deviceBytes = 64 * 1024 * 1024;
// Only has to differ from the user running the tests, which is root whenever these rows run.
constexpr uid_t otherUser = 65534;

// Which path the log line must name: the request itself, the folder that holds it or that folder's
// parent.
enum class About { request, folder, parent };

struct RefusalCase {
    const char* name;
    // Changes exactly one thing before the request is read; elsewhere is a second folder for files
    // moved out of the container. A plain function pointer is enough because the lambdas capture
    // nothing.
    void (*arrange)(const std::filesystem::path& container, const std::filesystem::path& elsewhere);
    const char* reason; // after "Auftrag ignoriert: „<container>/format-auftrag.plist“" or the folder
    About about;
};

// Lets GoogleTest show the row's name in its messages instead of the raw bytes of the struct.
void PrintTo(const RefusalCase& row, std::ostream* out) { *out << row.name; }

const std::filesystem::path requestName = "format-auftrag.plist";

const RefusalCase refusalCases[] = {
    {"folderWritableByOthers",
     [](const std::filesystem::path& c, const std::filesystem::path&) { ::chmod(c.c_str(), 0777); },
     " ist für andere Benutzer beschreibbar", About::folder},
    {"folderWritableByGroup",
     [](const std::filesystem::path& c, const std::filesystem::path&) { ::chmod(c.c_str(), 0770); },
     " ist für andere Benutzer beschreibbar", About::folder},
    {"parentWritableByOthers",
     [](const std::filesystem::path& c, const std::filesystem::path&) { ::chmod(c.parent_path().c_str(), 0777); },
     " ist für andere Benutzer beschreibbar", About::parent},
    {"parentOfAnotherUser",
     [](const std::filesystem::path& c, const std::filesystem::path&) {
         // The group -1 leaves the group unchanged. A failing ASSERT here leaves only the lambda;
         // the test itself goes on and is marked as failed.
         ASSERT_EQ(::chown(c.parent_path().c_str(), otherUser, -1), 0);
     },
     " gehört nicht dem Benutzer des Treibers", About::parent},
    {"folderOfAnotherUser",
     [](const std::filesystem::path& c, const std::filesystem::path&) { ASSERT_EQ(::chown(c.c_str(), otherUser, -1), 0); },
     " gehört nicht dem Benutzer des Treibers", About::folder},
    {"requestIsALink",
     [](const std::filesystem::path& c, const std::filesystem::path& elsewhere) {
         // The real request is moved, not changed, so the link leads to a proper file and being a
         // link is the only reason to refuse it.
         std::filesystem::rename(c / requestName, elsewhere / requestName);
         std::filesystem::create_symlink(elsewhere / requestName, c / requestName);
     },
     " ist ein symbolischer Verweis", About::request},
    {"requestOfAnotherUser",
     [](const std::filesystem::path& c, const std::filesystem::path&) {
         ASSERT_EQ(::chown((c / requestName).c_str(), otherUser, -1), 0);
     },
     " gehört nicht dem Benutzer des Treibers", About::request},
    {"requestWritableByOthers",
     [](const std::filesystem::path& c, const std::filesystem::path&) { ::chmod((c / requestName).c_str(), 0666); },
     " ist für andere Benutzer beschreibbar", About::request},
    {"requestIsAFIFO",
     [](const std::filesystem::path& c, const std::filesystem::path&) {
         std::filesystem::remove(c / requestName);
         // Mode 0600 leaves the file type as the only thing wrong. The type has to be noticed
         // before an ordinary blocking open, which would wait for a writer that never comes and
         // hang the test.
         ASSERT_EQ(::mkfifo((c / requestName).c_str(), 0600), 0);
     },
     " ist keine gewöhnliche Datei", About::request},
};

class ContainerRefusal : public MaintenanceTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ContainerRefusal, RequestIgnoredWithALogLine)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "handing files to another user needs root";
    const RefusalCase& row = GetParam();
    auto resource = std::make_shared<MemoryResource>("disk4s2", deviceBytes);
    // Five seconds old and made for this device and size, so the refusal can only come from what
    // arrange does next.
    writeRequest(requestName, formatRequest("disk4s2", 5, deviceBytes));
    ScopedTempDir elsewhere("brelvaro-elsewhere");
    row.arrange(container(), elsewhere.path());

    // Reading and handling each do their own check, which is why the log must hold the same line
    // twice.
    EXPECT_FALSE(readFormatRequest(*resource));
    EXPECT_TRUE(handleFormatRequest(resource));
    const std::string shown = row.about == About::folder   ? "Ordner „" + container().string() + "“"
                              : row.about == About::parent ? "Ordner „" + container().parent_path().string() + "“"
                                                           : "„" + file(requestName).string() + "“";
    const std::string line = "Auftrag ignoriert: " + shown + row.reason;
    EXPECT_EQ(logLines(), (std::vector<std::string>{line, line}));
    // symlink_status looks at the link itself; exists on the plain path would follow it and say
    // nothing about whether the link was left alone.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(file(requestName))));
    EXPECT_FALSE(std::filesystem::exists(file("format-ergebnis.txt")));
    // The device is still all zeros, so nothing was formatted.
    EXPECT_EQ(resource->bytes, std::vector<std::uint8_t>(deviceBytes));
    ::chmod(container().c_str(), 0700);
    ::chmod(container().parent_path().c_str(), 0700);
}

INSTANTIATE_TEST_SUITE_P(Refusals, ContainerRefusal, ::testing::ValuesIn(refusalCases));

// The marker is trusted as a request is: one that someone else could have
// placed or redirected does not route NTFS devices to the driver.
struct MarkerCase {
    const char* name;
    void (*arrange)(const std::filesystem::path& marker, const std::filesystem::path& elsewhere);
    const char* reason; // nullptr: the marker counts
};

void PrintTo(const MarkerCase& row, std::ostream* out) { *out << row.name; }

// The first row changes nothing and shows that the marker counts when nobody tampers with it;
// without it, the other rows would also pass if every marker were refused.
const MarkerCase markerCases[] = {
    {"plain", [](const std::filesystem::path&, const std::filesystem::path&) {}, nullptr},
    {"groupWritable", [](const std::filesystem::path& m, const std::filesystem::path&) { ::chmod(m.c_str(), 0664); },
     " ist für andere Benutzer beschreibbar"},
    {"ofAnotherUser",
     [](const std::filesystem::path& m, const std::filesystem::path&) { ASSERT_EQ(::chown(m.c_str(), otherUser, -1), 0); },
     " gehört nicht dem Benutzer des Treibers"},
    {"aLink",
     [](const std::filesystem::path& m, const std::filesystem::path& elsewhere) {
         // As with the request, the marker moves away intact and only the link in its place is at
         // fault.
         std::filesystem::rename(m, elsewhere / m.filename());
         std::filesystem::create_symlink(elsewhere / m.filename(), m);
     },
     " ist ein symbolischer Verweis"},
};

class MarkerRefusal : public MaintenanceTest, public ::testing::WithParamInterface<MarkerCase> {};

TEST_P(MarkerRefusal, OnlyATrustedMarkerClaimsNTFS)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "handing files to another user needs root";
    const MarkerCase& row = GetParam();
    auto resource = std::make_shared<MemoryResource>("disk4s2", deviceBytes);
    // The label comes back in the log line of the accepted case, which shows that the volume was
    // really read.
    formatNTFS(*resource, "Daten");
    // Creates an empty marker. The mode is then set explicitly, so the result does not depend on
    // the umask and only the row's change can make it writable by others.
    std::ofstream(file("treiber-aktiv")).close();
    ::chmod(file("treiber-aktiv").c_str(), 0644);
    ScopedTempDir elsewhere("brelvaro-elsewhere");
    row.arrange(file("treiber-aktiv"), elsewhere.path());

    FSProbeResult result;
    // The answer is written through a reference and compared straight afterwards, so the probe has
    // to reply before it returns.
    makeFileSystem()->probeResource(resource, [&](FSProbeResult answer, std::exception_ptr) { result = answer; });
    if (!row.reason) {
        EXPECT_EQ(result.result, FSProbeResult::Result::usable);
        EXPECT_EQ(logLines(), std::vector<std::string>{"Anfrage disk4s2: NTFS erkannt („Daten“)"});
        return;
    }
    EXPECT_EQ(result.result, FSProbeResult::Result::notRecognized);
    // A refused marker gives two lines in this order: why it was ignored, then that the driver is
    // not chosen for the device.
    EXPECT_EQ(logLines(), (std::vector<std::string>{
                              "Markierung ignoriert: „" + file("treiber-aktiv").string() + "“" + row.reason,
                              "Anfrage disk4s2: eigener Treiber ist in Brelvaro nicht gewählt"}));
}

INSTANTIATE_TEST_SUITE_P(Markers, MarkerRefusal, ::testing::ValuesIn(markerCases));

// The folder is open to everybody, which would get an existing request refused. With no request
// there must be neither an answer nor a log line, so an ordinary probe does not fill the log.
TEST_F(MaintenanceTest, MissingRequestIsNoRefusal)
{
    ::chmod(container().c_str(), 0777);
    MemoryResource resource("disk4s2", deviceBytes);
    EXPECT_FALSE(readFormatRequest(resource));
    EXPECT_EQ(logLines(), std::vector<std::string>{});
    ::chmod(container().c_str(), 0700);
}
} // namespace
