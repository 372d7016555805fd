// Which format requests the driver carries out during a load, what it makes
// of them, and what it leaves in the container.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "extension/device/NTFSError.h"
#include "extension/format/FATFormatter.h"
#include "extension/fskit/BrelvaroFSExtension.h"
#include "extension/fskit/FormatRequest.h"
#include "extension/fskit/RequestHandling.h"
#include "extension/fskit/Services.h"
#include "tests/maintenance/MaintenanceFixture.h"
#include "tests/support/MemoryDevice.h"
using namespace brelvaro::format;
using namespace brelvaro::framework;
using namespace brelvaro::fskit;

using namespace brelvaro::device;

namespace {
// The least FAT32 accepts, so one size serves the NTFS, FAT32 and exFAT rows alike.
constexpr std::uint64_t deviceBytes = 64 * 1024 * 1024;

enum class Made { nothing, ntfs, fat32, exfat };

// Tells the file system by the signature in the boot sector. The resource must hold at least 90
// bytes, because the last check reads offsets 82 to 89.
Made fileSystemOn(const MemoryResource& resource)
{
    // Compares strlen(text) bytes, so the padding spaces count and the terminating zero does not.
    auto at = [&](std::size_t offset, const char* text) {
        return std::equal(text, text + std::strlen(text), resource.bytes.begin() + std::ptrdiff_t(offset));
    };
    if (at(3, "NTFS    "))
        return Made::ntfs;
    if (at(3, "EXFAT   "))
        return Made::exfat;
    if (at(82, "FAT32   "))
        return Made::fat32;
    return Made::nothing;
}

// One request against one 64 MiB device named disk4s2, followed by what must be found afterwards.
struct RequestCase {
    const char* name;
    const char* bsd;              // as the request names the device
    // Seconds before requestNow; a negative value puts the request in the future.
    double ageSeconds;
    std::int64_t bytesDifference; // request "bytes" minus the device's size
    // std::nullopt leaves the key out of the request altogether, which is not the same as an
    // unknown format.
    std::optional<std::string> format;
    bool writable;
    Made made;
    bool requestKept;
    const char* result; // nullptr: no result file
};

void PrintTo(const RequestCase& row, std::ostream* out) { *out << row.name; }

// The rows fix the limits: an age from 0 up to but not including 90 seconds, the whole device name
// and not just a prefix of it, and exactly the device's size. A missing format and one in the
// wrong case both end as NTFS.
const RequestCase requestCases[] = {
    {"honouredAt89Seconds", "disk4s2", 89, 0, "ntfs", true, Made::ntfs, false, "ok"},
    {"justWritten", "disk4s2", 0, 0, "ntfs", true, Made::ntfs, false, "ok"},
    {"ignoredAt90Seconds", "disk4s2", 90, 0, "ntfs", true, Made::nothing, true, nullptr},
    {"ignoredFromTheFuture", "disk4s2", -1, 0, "ntfs", true, Made::nothing, true, nullptr},
    {"ignoredForAnotherDevice", "disk5s1", 0, 0, "ntfs", true, Made::nothing, true, nullptr},
    {"ignoredForAnotherPrefix", "disk4s", 0, 0, "ntfs", true, Made::nothing, true, nullptr},
    {"ignoredOneSectorSmaller", "disk4s2", 0, -512, "ntfs", true, Made::nothing, true, nullptr},
    {"fat32", "disk4s2", 10, 0, "fat32", true, Made::fat32, false, "ok"},
    {"exfat", "disk4s2", 10, 0, "exfat", true, Made::exfat, false, "ok"},
    {"withoutFormatNTFS", "disk4s2", 10, 0, std::nullopt, true, Made::ntfs, false, "ok"},
    {"upperCaseFAT32MakesNTFS", "disk4s2", 10, 0, "FAT32", true, Made::ntfs, false, "ok"},
    {"readOnlyDeviceKeepsTheRequest", "disk4s2", 10, 0, "ntfs", false, Made::nothing, true, nullptr},
};

class FormatRequestRules : public MaintenanceTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(FormatRequestRules, CarriedOutOnlyWhenValid)
{
    const RequestCase& row = GetParam();
    auto resource = std::make_shared<MemoryResource>("disk4s2", deviceBytes, row.writable);
    // The sum is unsigned and wraps, so a difference of -512 gives 67108864 - 512 = 67108352 as
    // intended.
    PropertyDictionary request = formatRequest(row.bsd, row.ageSeconds, deviceBytes + row.bytesDifference);
    if (row.format)
        request["format"] = *row.format;
    writeRequest("format-auftrag.plist", request);

    // The read-only row makes nothing although its request is valid, so made alone does not tell
    // validity. Every other row that makes nothing has a request the reader must refuse.
    const bool valid = row.made != Made::nothing || !row.writable;
    // The reader has to be asked before the handler runs, since carrying out the request removes
    // its file.
    EXPECT_EQ(readFormatRequest(*resource).has_value(), valid);
    // True covers two outcomes: the format succeeded, or no valid request was there to carry out.
    // Among these rows only the read-only one, valid but not carried out, gives false.
    EXPECT_EQ(handleFormatRequest(resource), row.result != nullptr || !valid);

    EXPECT_EQ(fileSystemOn(*resource), row.made);
    EXPECT_EQ(std::filesystem::exists(file("format-auftrag.plist")), row.requestKept);
    if (row.result) {
        EXPECT_EQ(readText(file("format-ergebnis.txt")), row.result);
        // The log repeats the format as the request spelled it, so the upper-case row logs "FAT32"
        // although NTFS was made.
        const std::string format = row.format.value_or("ntfs");
        EXPECT_EQ(logLines(), std::vector<std::string>{"Formatier-Auftrag disk4s2 (" + format + "): ok"});
    } else {
        EXPECT_FALSE(std::filesystem::exists(file("format-ergebnis.txt")));
    }
    // Without write access the request stays in the container and no result is written; the log
    // line is the one trace of the attempt.
    if (!row.writable) {
        EXPECT_EQ(logLines(), std::vector<std::string>{"Formatier-Auftrag disk4s2: noch kein Schreibzugriff"});
    }
}

INSTANTIATE_TEST_SUITE_P(Requests, FormatRequestRules, ::testing::ValuesIn(requestCases));

using FormatRequestHandling = MaintenanceTest;

TEST_F(FormatRequestHandling, ReaderGivesNameFormatAndFile)
{
    MemoryResource resource("disk4s2", deviceBytes);
    PropertyDictionary request = formatRequest("disk4s2", 5, deviceBytes);
    request["format"] = std::string("exfat");
    writeRequest("format-auftrag.plist", request);
    std::optional<FormatRequest> found = readFormatRequest(resource);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "Daten");
    EXPECT_EQ(found->format, "exfat");
    EXPECT_EQ(found->file, file("format-auftrag.plist"));

    // Both keys are optional to the reader: a missing name becomes the empty string and a missing
    // format becomes "ntfs". The second writeRequest truncates and replaces the first file.
    request.erase("name");
    request.erase("format");
    writeRequest("format-auftrag.plist", request);
    found = readFormatRequest(resource);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "");
    EXPECT_EQ(found->format, "ntfs");
}

TEST_F(FormatRequestHandling, UnreadableOrNotADictionaryIsIgnored)
{
    MemoryResource resource("disk4s2", deviceBytes);
    // An empty file, text that is no property list, and a well-formed list whose root is an array
    // instead of a dictionary.
    for (const char* content : {"", "kein plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"}) {
        // The stream is a temporary, closed at the end of this statement, so the reader on the
        // next line sees the full content.
        std::ofstream(file("format-auftrag.plist")) << content;
        EXPECT_FALSE(readFormatRequest(resource)) << content;
    }
    PropertyDictionary request = formatRequest("disk4s2", 5, deviceBytes);
    request.erase("zeit"); // counts as 1970
    // With the time taken as 0 the request is 1700000000 seconds old, far past the limit of 90.
    writeRequest("format-auftrag.plist", request);
    EXPECT_FALSE(readFormatRequest(resource));
}

TEST_F(FormatRequestHandling, FailedFormatIsAnswered)
{
    // FAT32 needs 64 MiB; the request is consumed and the error reported.
    const std::uint64_t small = 32 * 1024 * 1024;
    auto resource = std::make_shared<MemoryResource>("disk4s2", small);
    PropertyDictionary request = formatRequest("disk4s2", 5, small);
    request["format"] = std::string("fat32");
    writeRequest("format-auftrag.plist", request);

    // The expected text comes from running the formatter directly on a device of the same size, so
    // the test does not depend on the wording of the error.
    std::string description;
    try {
        MemoryDevice device(small);
        FATFormatter::formatFAT32(device, small, 512, "Daten", 0);
    } catch (const NTFSError& error) {
        description = error.description();
    }
    // Had the formatter accepted the size, the text would be empty and the comparison below would
    // prove nothing.
    ASSERT_FALSE(description.empty());

    // False as with a read-only device, but here the request is used up and a result is left.
    EXPECT_FALSE(handleFormatRequest(resource));
    EXPECT_EQ(readText(file("format-ergebnis.txt")), "Formatieren fehlgeschlagen: " + description);
    EXPECT_FALSE(std::filesystem::exists(file("format-auftrag.plist")));
}

TEST_F(FormatRequestHandling, ResultReplacesALinkWithoutFollowingIt)
{
    ScopedTempDir elsewhere("brelvaro-victim");
    std::ofstream(elsewhere / "victim") << "unverändert";
    // The link sits under the result's name before the driver writes there; a plain open for
    // writing would follow it and overwrite the target outside the container.
    std::filesystem::create_symlink(elsewhere / "victim", file("format-ergebnis.txt"));
    auto resource = std::make_shared<MemoryResource>("disk4s2", deviceBytes);
    writeRequest("format-auftrag.plist", formatRequest("disk4s2", 5, deviceBytes));

    EXPECT_TRUE(handleFormatRequest(resource));
    EXPECT_EQ(readText(elsewhere / "victim"), "unverändert");
    EXPECT_FALSE(std::filesystem::is_symlink(file("format-ergebnis.txt")));
    EXPECT_EQ(readText(file("format-ergebnis.txt")), "ok");
    // Only the request and result names were ever used: no temporary file is left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(container()), {}), 1);
}

// The container is held from reading the request to writing the result: a
// folder put in its place meanwhile receives nothing.
TEST_F(FormatRequestHandling, ResultGoesToTheContainerTheRequestCameFrom)
{
    auto resource = std::make_shared<MemoryResource>("disk4s2", deviceBytes);
    writeRequest("format-auftrag.plist", formatRequest("disk4s2", 5, deviceBytes));
    // A sibling inside the fixture's own temporary folder, so the rename stays on one file system
    // and is cleaned up with it.
    const std::filesystem::path moved = container().string() + ".alt";
    // Swaps the folders in the middle of the format, after the request was read and before the
    // result is written. If the hook did not run, the moved folder would not exist and the checks
    // on it would fail.
    resource->beforeFirstWrite = [&] {
        std::filesystem::rename(container(), moved);
        std::filesystem::create_directory(container());
        // The same permissions the fixture gives its container, so the replacement differs only in
        // being another folder.
        std::filesystem::permissions(container(), std::filesystem::perms::owner_all);
    };
    EXPECT_TRUE(handleFormatRequest(resource));
    EXPECT_EQ(fileSystemOn(*resource), Made::ntfs);
    EXPECT_EQ(readText(moved / "format-ergebnis.txt"), "ok");
    EXPECT_FALSE(std::filesystem::exists(moved / "format-auftrag.plist"));
    EXPECT_TRUE(std::filesystem::is_empty(container()));
}

// The request alone claims the device: the disk manager need not leave the
// marker for a hand-off, and without the marker nothing else is claimed.
TEST_F(FormatRequestHandling, ProbeClaimsARequestedDeviceWithoutTheMarker)
{
    std::shared_ptr<FSUnaryFileSystem> fileSystem = makeFileSystem();
    // The answer is captured by reference and returned at once, so this relies on the reply
    // handler having run before probeResource returns.
    auto probe = [&](std::shared_ptr<FSResource> resource) {
        FSProbeResult result;
        fileSystem->probeResource(std::move(resource), [&](FSProbeResult answer, std::exception_ptr) {
            result = std::move(answer);
        });
        return result;
    };
    auto requested = std::make_shared<MemoryResource>("disk4s2", deviceBytes);
    auto other = std::make_shared<MemoryResource>("disk5s1", deviceBytes);
    // A real NTFS volume, so its refusal below comes from the missing marker and not from unknown
    // content.
    formatNTFS(*other, "Andere");
    writeRequest("format-auftrag.plist", formatRequest("disk4s2", 5, deviceBytes));

    FSProbeResult claimed = probe(requested);
    EXPECT_EQ(claimed.result, FSProbeResult::Result::usable);
    // The device is still blank; the name can only come from the request.
    EXPECT_EQ(claimed.name, "Daten");
    EXPECT_EQ(probe(other).result, FSProbeResult::Result::notRecognized);
    EXPECT_EQ(logLines(), (std::vector<std::string>{"Anfrage disk4s2: Formatier-Auftrag liegt vor",
                                                    "Anfrage disk5s1: eigener Treiber ist in Brelvaro nicht gewählt"}));
}

TEST_F(FormatRequestHandling, WithoutContainerNothingIsSeen)
{
    MemoryResource resource("disk4s2", deviceBytes);
    writeRequest("format-auftrag.plist", formatRequest("disk4s2", 5, deviceBytes));
    // Overridden after writing: the request file still exists in the folder, only the driver no
    // longer has a container to look in.
    overrideSharedContainer(std::nullopt);
    EXPECT_FALSE(readFormatRequest(resource));
}
} // namespace
