/*
 * Tests the way from a resource to a mounted volume: probing, loading, unloading and the identity
 * derived from the serial number. Small helpers turn the callback replies into return values. A
 * LogCapture next to each file system lets the tests compare the German log lines, which tell why
 * a volume was refused or is read-only. A TestContainer supplies the marker without which a probe
 * claims nothing, and images come from the formatter, are altered by one byte or are all zeros.
 */
#include <cerrno>

#include <gtest/gtest.h>

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"
#include "extension/fskit/BrelvaroFSExtension.h"
#include "extension/fskit/FSKitDevice.h"
#include "extension/fskit/Services.h"
#include "extension/fskit/VolumeIdentity.h"
#include "platform/fskit/FSError.h"
#include "tests/fskit/DriverHarness.h"
using namespace brelvaro::framework;
using namespace brelvaro::fskit;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
FSProbeResult probe(FSUnaryFileSystem& fileSystem, std::shared_ptr<FSResource> resource)
{
    // A refusal is a result here, not an error: the reply must carry no error even for a resource
    // that is not recognised.
    FSProbeResult result;
    fileSystem.probeResource(std::move(resource), [&](FSProbeResult r, std::exception_ptr error) {
        EXPECT_FALSE(error);
        result = std::move(r);
    });
    return result;
}

struct Loaded {
    std::shared_ptr<FSVolume> volume;
    int error = 0;
};
Loaded load(FSUnaryFileSystem& fileSystem, std::shared_ptr<FSResource> resource, const FSTaskOptions& options = {})
{
    Loaded loaded;
    fileSystem.loadResource(std::move(resource), options, [&](std::shared_ptr<FSVolume> v, std::exception_ptr e) {
        loaded = {v, posixCodeOf(e)};
    });
    return loaded;
}

// Reads the serial number through a separate volume over a copy of the image, independently of the
// file system under test.
std::uint64_t serialOf(const std::vector<std::uint8_t>& image)
{
    return NTFSVolume(std::make_shared<FSKitDevice>(std::make_shared<MemoryResource>(image))).serialNumber();
}

TEST(VolumeIdentity, BuildsTheUUIDFromTheSerialNumber)
{
    FSUUID uuid = volumeIdentity(0xFFEEDDCCBBAA9988);
    // The low 56 bits of the serial number fill the last seven bytes, highest first. The byte
    // before them takes six more bits under the fixed top bits 10: 0xFF gives 0x3F, and with 0x80
    // that is 0xBF. The 0x40 marks UUID version 4.
    const std::array<std::uint8_t, 16> expected{0x42, 0x52, 0, 0, 0, 0, 0x40, 0, 0x80 + 0x3F,
                                                0xEE, 0xDD, 0xCC, 0xBB, 0xAA, 0x99, 0x88};
    EXPECT_EQ(uuid.bytes, expected);
    // 0xFF and 0x3F share their low six bits, so serial numbers that differ only in the top two
    // bits get the same identity.
    EXPECT_EQ(volumeIdentity(0x3FEEDDCCBBAA9988), uuid); // bits 62 and 63 do not enter it
}

// One probe and its expected outcome. An empty logLine stands for the message about a resource
// without NTFS, of which only the beginning is compared.
struct ProbeCase {
    const char* what;
    bool container;
    bool marker;
    bool ntfs;
    std::string label;
    bool usable;
    std::string name;
    std::string logLine;
};

// Without a label the result is named NTFS, while the log line shows the empty label between its
// quotes.
const ProbeCase probeCases[] = {
    {"no marker", true, false, true, "Daten", false, "", "Anfrage disk4s2: eigener Treiber ist in Brelvaro nicht gewählt"},
    {"no container", false, false, true, "Daten", false, "", "Anfrage disk4s2: eigener Treiber ist in Brelvaro nicht gewählt"},
    {"labelled NTFS", true, true, true, "Daten", true, "Daten", "Anfrage disk4s2: NTFS erkannt (\u201EDaten\u201C)"},
    {"unlabelled NTFS", true, true, true, "", true, "NTFS", "Anfrage disk4s2: NTFS erkannt (\u201E\u201C)"},
    {"not NTFS", true, true, false, "", false, "", ""},
};

TEST(BrelvaroFileSystem, ProbeClaimsNTFSOnlyWithTheMarker)
{
    const std::vector<std::uint8_t> labelled = formattedNTFS(smallVolumeBytes, "Daten");
    const std::vector<std::uint8_t> unlabelled = formattedNTFS(smallVolumeBytes, "");
    for (const ProbeCase& c : probeCases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        TestContainer container(c.marker);
        // Takes back the override that the container has just set, so the driver finds no
        // container at all.
        if (!c.container)
            overrideSharedContainer(std::nullopt);
        std::vector<std::uint8_t> image = !c.ntfs ? std::vector<std::uint8_t>(smallVolumeBytes)
                                        : c.label.empty() ? unlabelled : labelled;
        std::shared_ptr<FSUnaryFileSystem> fileSystem = makeFileSystem();
        FSProbeResult result = probe(*fileSystem, std::make_shared<MemoryResource>(image));
        EXPECT_EQ(result.result == FSProbeResult::Result::usable, c.usable);
        EXPECT_EQ(result.name, c.name);
        if (c.usable) {
            EXPECT_EQ(result.containerID.uuid, volumeIdentity(serialOf(image)));
        }
        // One probe logs exactly one message. The assertion also guards the access to the first
        // element below.
        ASSERT_EQ(log.messages().size(), 1u);
        if (c.logLine.empty()) {
            EXPECT_TRUE(log.messages()[0].starts_with("Anfrage disk4s2: kein NTFS (")) << log.messages()[0];
        } else {
            EXPECT_EQ(log.messages()[0], c.logLine);
        }
    }
}

TEST(BrelvaroFileSystem, RefusesResourcesThatAreNoBlockDevices)
{
    LogCapture log;
    TestContainer container;
    BrelvaroFileSystem fileSystem;
    EXPECT_EQ(probe(fileSystem, std::make_shared<OtherResource>()).result, FSProbeResult::Result::notRecognized);
    // Compared before the load, so only the message of the probe counts.
    EXPECT_EQ(log.messages(), std::vector<std::string>{"Anfrage: kein Blockgerät"});
    EXPECT_EQ(load(fileSystem, std::make_shared<OtherResource>()).error, EINVAL);
}

TEST(BrelvaroFileSystem, LoadsWritableOrReadOnlyAndLogsTheMode)
{
    TestContainer container;
    // The empty label shows in two ways: the volume is called NTFS, but the log line has nothing
    // between the colon and the comma.
    const std::vector<std::uint8_t> image = formattedNTFS(smallVolumeBytes, "");
    for (bool writable : {true, false}) {
        LogCapture log;
        BrelvaroFileSystem fileSystem;
        // Each pass gets its own copy of the image, so writes of the writable load cannot reach
        // the read-only one.
        auto resource = std::make_shared<MemoryResource>(image, 512, writable);
        Loaded loaded = load(fileSystem, resource);
        ASSERT_EQ(loaded.error, 0);
        auto volume = std::dynamic_pointer_cast<BrelvaroVolume>(loaded.volume);
        ASSERT_TRUE(volume);
        EXPECT_EQ(volume, fileSystem.volume());
        EXPECT_EQ(volume->name().data(), "NTFS");
        EXPECT_EQ(volume->volumeID().uuid, volumeIdentity(serialOf(image)));
        EXPECT_EQ(fileSystem.containerStatus(), FSContainerStatus::ready);
        EXPECT_EQ(log.messages(), std::vector<std::string>{writable ? "Laufwerk geladen: , Lesen und Schreiben"
                                                                    : "Laufwerk geladen: , nur Lesen (Gerät schreibgeschützt)"});
        // Loading a write-protected device must not even try to write.
        if (!writable) {
            EXPECT_TRUE(resource->writes.empty());
        }

        // Starts as false, so a missing reply fails the test just as an error does.
        bool unloaded = false;
        fileSystem.unloadResource(resource, {}, [&](std::exception_ptr e) { unloaded = !e; });
        EXPECT_TRUE(unloaded);
        EXPECT_FALSE(fileSystem.volume());
    }
}

// A fresh image whose $VOLUME_INFORMATION has one byte changed.
std::vector<std::uint8_t> withVolumeInformation(std::size_t field, std::uint8_t value)
{
    auto resource = std::make_shared<MemoryResource>(formattedNTFS());
    NTFSVolume volume(std::make_shared<FSKitDevice>(resource));
    // Comes before the record is written back through the same volume.
    volume.prepareForWriting();
    Bytes record = volume.records().readRecordBytes(SystemRecord::volume);
    for (const RawAttr& attribute : rawAttributes(record).attributes)
        if (attribute.type == AttrType::volumeInformation) {
            // The header of the attribute stores where its value begins, as a 16-bit offset from
            // the attribute's start. Both offsets are added to get a position in the record; field
            // then counts from the start of the value.
            std::size_t at = std::size_t(attribute.offset) +
                             ByteView(record).u16(std::size_t(attribute.offset) + AttrField::valueOffset);
            record[at + field] = value;
        }
    volume.records().writeRecord(SystemRecord::volume, record);
    // Moved out last, after the changed record has been written to the resource.
    return std::move(resource->bytes);
}

TEST(BrelvaroFileSystem, ModeTextTellsWhyAVolumeIsReadOnlyOrDirty)
{
    TestContainer container;
    // Byte 10 holds the flags, and 0x01 marks the volume as dirty, which still allows writing.
    // Byte 8 is the major version: setting it to 1 while the minor version stays 1 gives 1.1,
    // which loads for reading only. Both loads succeed.
    const struct {
        std::size_t field;
        std::uint8_t value;
        std::string line;
    } cases[] = {
        {10, 0x01, "Laufwerk geladen: Daten, Lesen und Schreiben (von Windows als nicht sauber ausgehängt "
                   "gekennzeichnet, Journal ist sauber)"},
        {8, 1, "Laufwerk geladen: Daten, nur Lesen (Noch nicht unterstützt: NTFS-Version 1.1)"},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> image = withVolumeInformation(c.field, c.value);
        LogCapture log;
        BrelvaroFileSystem fileSystem;
        ASSERT_EQ(load(fileSystem, std::make_shared<MemoryResource>(image)).error, 0);
        EXPECT_EQ(log.messages(), std::vector<std::string>{c.line});
    }
}

TEST(BrelvaroFileSystem, MaintenanceLoadOpensNoEngineAndGetsAFreshIdentity)
{
    LogCapture log;
    TestContainer container;
    BrelvaroFileSystem fileSystem;
    // All zeros, so there is no NTFS to open: without the option such a resource fails to load, as
    // the last test shows.
    auto resource = std::make_shared<MemoryResource>(std::vector<std::uint8_t>(smallVolumeBytes));
    Loaded first = load(fileSystem, resource, {"-f"});
    Loaded second = load(fileSystem, resource, {"-f"});
    ASSERT_EQ(first.error, 0);
    ASSERT_EQ(second.error, 0);
    EXPECT_FALSE(std::dynamic_pointer_cast<BrelvaroVolume>(first.volume));
    EXPECT_EQ(first.volume->name().data(), "");
    // The identity cannot come from a serial number here, and two loads of the same resource must
    // still differ.
    EXPECT_NE(first.volume->volumeID(), second.volume->volumeID());
    // No recorded read proves that the content was never looked at.
    EXPECT_TRUE(resource->reads.empty());
    EXPECT_FALSE(fileSystem.volume());
    EXPECT_TRUE(log.contains("Laufwerk für Wartung geladen (disk4s2)"));
}

TEST(BrelvaroFileSystem, FailedLoadLogsAtErrorLevel)
{
    LogCapture log;
    TestContainer container;
    BrelvaroFileSystem fileSystem;
    Loaded loaded = load(fileSystem, std::make_shared<MemoryResource>(std::vector<std::uint8_t>(smallVolumeBytes)));
    EXPECT_NE(loaded.error, 0);
    EXPECT_FALSE(loaded.volume);
    std::vector<LogCapture::Line> lines = log.lines();
    // Looks for one matching line instead of comparing the whole log, so other messages may stand
    // beside it. The reason after the colon is left open.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const LogCapture::Line& line) {
        return line.level == LogLevel::error && line.message.starts_with("Laden fehlgeschlagen: ");
    }));
}
} // namespace
