/*
 * Checks which volumes prepareForWriting accepts or refuses, and what it writes to the device. The
 * tests start from a fresh volume or a shared image with a hibernation file, and many change bytes
 * beneath the engine, such as the journal's restart page or the volume flags. Such a change has to
 * come before the volume under test is prepared, because that is when the state is read. The
 * outcome is then judged by error text, isWritable, the device's bytes and its write count, and in
 * the last test by ntfs-3g and ntfsfix.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"
#include "extension/device/FileDevice.h"
#include "extension/ntfs/RecordEncoding.h"
#include "tests/fixtures/NTFSFixture.h"
#include "tests/ntfs/WritableVolume.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
// The restart page of a journal that Windows left behind: flags and the
// head of the client in-use list of its restart area.
void writeRestartPage(SmallVolume& small, std::uint16_t flags, std::uint16_t clientInUse,
                      std::uint16_t areaOffset = 0x30)
{
    // Record 2 is $LogFile. Only its first 4096 bytes are replaced; the rest of the journal stays
    // as it was.
    std::uint64_t at = dataOffset(*small.open(), 2);
    Bytes& disk = small.device->bytes;
    std::fill_n(disk.begin() + std::ptrdiff_t(at), 4096, 0);
    std::copy_n("RSTR", 4, disk.begin() + std::ptrdiff_t(at));
    setU16(disk, areaOffset, at + 0x18);
    // An area that does not fit in the page gets only its offset written. With 0x2000 the flags
    // would be at 8192 + 14 = 8206, the position named in the refusal test's error text.
    if (areaOffset + 0x10 <= 4096) {
        setU16(disk, clientInUse, at + areaOffset + 0x0C);
        setU16(disk, flags, at + areaOffset + 0x0E);
    }
}

void setVolumeInformation(SmallVolume& small, std::uint8_t major, std::uint8_t minor, std::uint16_t flags)
{
    Bytes record = small.recordBytes(3);
    for (const RawAttr& raw : rawAttributes(record).attributes) {
        if (raw.type != AttrType::volumeInformation)
            continue;
        // The 16-bit field at 20 tells where the resident value starts, relative to the attribute.
        // The version is in bytes 8 and 9 of that value, the flags in 10 and 11.
        std::size_t value = std::size_t(raw.offset) + ByteView(record).u16(std::size_t(raw.offset) + 20);
        record[value + 8] = major;
        record[value + 9] = minor;
        setU16(record, flags, value + 10);
    }
    small.writeRecord(3, record);
    // Windows keeps the copy in $MFTMirr in step.
    Bytes& disk = small.device->bytes;
    ByteView boot(disk);
    // First cluster of $MFTMirr times bytes per sector times sectors per cluster gives its byte
    // position.
    std::uint64_t mirror = boot.u64(0x38) * boot.u16(11) * boot.u8(13);
    // The source is the device and not the local record, so the mirror gets the bytes exactly as
    // writeRecord stored them.
    std::copy_n(disk.begin() + std::ptrdiff_t(small.recordOffset(3)), record.size(),
                disk.begin() + std::ptrdiff_t(mirror + 3 * record.size()));
}

void setUpcaseSize(SmallVolume& small, std::uint64_t size)
{
    Bytes record = small.recordBytes(10);
    for (const RawAttr& raw : rawAttributes(record).attributes)
        if (raw.type == AttrType::data) {
            // Both sizes change together; otherwise the initialized size would exceed the reduced
            // data size.
            setU64(record, size, std::size_t(raw.offset) + AttrField::dataSize);
            setU64(record, size, std::size_t(raw.offset) + AttrField::initializedSize);
        }
    small.writeRecord(10, record);
}

bool journalReset(NTFSVolume& volume)
{
    Bytes journal = volume.read(volume.dataStream(2), 0);
    // all_of is true for an empty range, so an empty journal has to be ruled out first.
    return !journal.empty() && std::all_of(journal.begin(), journal.end(), [](std::uint8_t b) { return b == 0xFF; });
}

const std::string unfinishedJournal =
    "Noch nicht unterstützt: Journal enthält unerledigte Vorgänge (unter Windows sauber herunterfahren)";

TEST(WritePreparation, RefusesUnsafeVolumesAndWritesNothing)
{
    SKIP_WITHOUT_MKNTFS();
    struct Case {
        const char* what;
        void (*damage)(SmallVolume&);
        std::string error;
    };
    // In the unfinished journals the list head (0 or 3) names a client and flag 2 is not set.
    // Zeroing byte 100 breaks the all-0xFF pattern without supplying a restart page. 131070 bytes
    // hold 65535 two-byte entries, one short of the 65536 that $UpCase needs.
    const Case cases[] = {
        {"version 1.2", [](SmallVolume& s) { setVolumeInformation(s, 1, 2, 0); },
         "Noch nicht unterstützt: NTFS-Version 1.2"},
        {"version 4.0", [](SmallVolume& s) { setVolumeInformation(s, 4, 0, 0); },
         "Noch nicht unterstützt: NTFS-Version 4.0"},
        {"journal without restart page",
         [](SmallVolume& s) { s.device->bytes[dataOffset(*s.open(), 2) + 100] = 0; },
         "Noch nicht unterstützt: Journal nicht lesbar"},
        {"journal with a client in use", [](SmallVolume& s) { writeRestartPage(s, 0, 0); }, unfinishedJournal},
        {"journal with a client, flags 1", [](SmallVolume& s) { writeRestartPage(s, 1, 3); }, unfinishedJournal},
        {"restart area outside the page", [](SmallVolume& s) { writeRestartPage(s, 0, 0, 0x2000); },
         "Beschädigte Struktur: Zugriff bei 8206+2 außerhalb von 4096 Bytes"},
        {"up-case table too small", [](SmallVolume& s) { setUpcaseSize(s, 131070); },
         "Beschädigte Struktur: $UpCase zu klein"},
        {"device read-only", [](SmallVolume& s) { s.device->writable = false; }, "Laufwerk ist nur zum Lesen geöffnet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmallVolume small;
        c.damage(small);
        // Copied after the damage, so a difference later can only come from opening or preparing
        // the volume.
        const Bytes before = small.device->bytes;
        std::unique_ptr<NTFSVolume> volume = small.open();
        EXPECT_EQ(errorText([&] { volume->prepareForWriting(); }), c.error);
        EXPECT_FALSE(volume->isWritable());
        EXPECT_TRUE(small.device->bytes == before);
    }
}

TEST(WritePreparation, AcceptsCleanJournalsAndResetsThemOnce)
{
    SKIP_WITHOUT_MKNTFS();
    struct Case {
        const char* what;
        void (*journal)(SmallVolume&);
        bool rewritten;
    };
    // Either sign is enough: flag 2 although client 0 is still listed, or list head 0xFFFF,
    // meaning no client, without the flag. A fresh volume's journal is already all 0xFF and needs
    // no write.
    const Case cases[] = {
        {"already reset", [](SmallVolume&) {}, false},
        {"clean shutdown, client listed", [](SmallVolume& s) { writeRestartPage(s, 2, 0); }, true},
        {"no client in use", [](SmallVolume& s) { writeRestartPage(s, 0, 0xFFFF); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmallVolume small;
        c.journal(small);
        std::unique_ptr<NTFSVolume> volume = small.open();
        volume->prepareForWriting();
        EXPECT_TRUE(volume->isWritable());
        EXPECT_EQ(small.device->writes, c.rewritten ? 2 : 0); // 2 MiB in 1 MiB writes
        EXPECT_TRUE(journalReset(*volume));
        // A new volume on the same device finds the journal already reset, so the count must not
        // move.
        int writes = small.device->writes;
        small.open()->prepareForWriting();
        EXPECT_EQ(small.device->writes, writes);
    }
}

TEST(WritePreparation, ReportsTheDirtyFlagWithoutTouchingIt)
{
    SKIP_WITHOUT_MKNTFS();
    for (std::uint16_t flags : {0x0001, 0x0000}) {
        SmallVolume small;
        setVolumeInformation(small, 3, 1, flags);
        std::unique_ptr<NTFSVolume> volume = small.open();
        // The flag is known only after prepareForWriting, so even a dirty volume reports false
        // here.
        EXPECT_FALSE(volume->markedDirty());
        volume->prepareForWriting();
        EXPECT_EQ(volume->markedDirty(), flags == 1);
        // The fresh journal needs no reset and the mirror was kept in step, so no write at all is
        // expected.
        EXPECT_EQ(small.device->writes, 0);
    }
}

TEST(WritePreparation, LoadsTheAllocationState)
{
    SKIP_WITHOUT_MKNTFS();
    SmallVolume small;
    std::unique_ptr<NTFSVolume> volume = preparedVolume(small.device);
    ASSERT_EQ(volume->totalClusters(), 4095u);
    // Integer division makes 4095 / 8 = 511, so the expected cursor is 515.
    EXPECT_EQ(volume->clusters().cursor(), 4u + 4095 / 8);
    EXPECT_EQ(volume->clusters().freeClusterCount() * 4096, volume->freeBytes());
    EXPECT_EQ(volume->upcase().size(), 65536u);
    EXPECT_EQ(volume->upcase()['a'], 'A');

    // The last bitmap byte covers clusters 4088-4095; 4095 is past the end and never counts.
    std::uint64_t lastByte = dataOffset(*volume, 6) + 4095 / 8;
    // Clearing byte 511 frees clusters 4088 to 4094 and setting it takes them again, a difference
    // of 7, not 8. Each count needs a newly prepared volume to load the changed bitmap.
    small.device->bytes[lastByte] = 0x00;
    std::uint64_t freeBefore = preparedVolume(small.device)->clusters().freeClusterCount();
    small.device->bytes[lastByte] = 0xFF;
    EXPECT_EQ(preparedVolume(small.device)->clusters().freeClusterCount(), freeBefore - 7);
}

TEST(WritePreparation, FailedJournalResetLeavesTheVolumeReadOnly)
{
    SKIP_WITHOUT_MKNTFS();
    SmallVolume small;
    // Without this page the journal would count as already reset, and there would be no write to
    // fail.
    writeRestartPage(small, 2, 0);
    NTFSVolume volume(std::make_shared<FailDevice>(small.device, 2));
    EXPECT_EQ(errorText([&] { volume.prepareForWriting(); }), "Lese-/Schreibfehler: Testfehler beim Schreiben");
    EXPECT_FALSE(volume.isWritable());
    EXPECT_EQ(errorText([&] { volume.clusters().allocate(1, 0, true); }), "Laufwerk ist nur zum Lesen geöffnet");
}

// A volume with /hiberfil.sys of 8 KiB, made through ntfs-3g once per run.
const Bytes* hibernationImage()
{
    // Filled on the first call and kept, nullopt included, so a failed unmount is not retried and
    // later callers get nullptr too.
    static std::optional<Bytes> image = []() -> std::optional<Bytes> {
        SmallVolume small;
        ScopedTempDir dir;
        saveImage(*small.device, dir / "image");
        {
            ScopedMount mount(dir / "image");
            // The temporary stream closes at the end of this statement, before the unmount. 8 KiB
            // does not fit in an MFT record, so the data gets clusters, which dataOffset needs.
            std::ofstream(mount / "hiberfil.sys", std::ios::binary) << std::string(8192, '\0');
            if (!mount.unmount())
                return std::nullopt;
        }
        return loadImage(dir / "image");
    }();
    return image ? &*image : nullptr;
}

TEST(WritePreparation, RefusesVolumesThatWindowsHibernated)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    const Bytes* image = hibernationImage();
    ASSERT_TRUE(image);
    const std::string hibernated = "Noch nicht unterstützt: Windows ist im Ruhezustand oder im Schnellstart "
                                   "(unter Windows vollständig herunterfahren)";
    struct Case {
        const char* magic;
        bool refused;
    };
    // Case does not matter, but all four bytes count: hibx shares three with hibr and is accepted.
    const Case cases[] = {
        {"hibr", true}, {"HIBR", true}, {"HiBr", true}, {"wake", false}, {"WAKE", false}, {"\0\0\0\0", false},
        {"hibx", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.magic);
        // Each case patches its own copy, so no magic reaches the next case through the shared
        // image.
        auto device = std::make_shared<MemoryDevice>(*image);
        NTFSVolume reader(device);
        // Record 5 is the root directory. The file was created in lower case, so this lookup also
        // relies on names matching regardless of case.
        std::optional<DirEntry> file = reader.find(5, "HIBERFIL.SYS");
        ASSERT_TRUE(file);
        std::copy_n(c.magic, 4, device->bytes.begin() + std::ptrdiff_t(dataOffset(reader, file->recordNumber)));
        NTFSVolume volume(device);
        EXPECT_EQ(errorText([&] { volume.prepareForWriting(); }), c.refused ? hibernated : "no error");
        EXPECT_EQ(volume.isWritable(), !c.refused);
    }
}

TEST(WritePreparation, RemovesTheHibernationFileOnlyWhenAskedAndOnlyOfAHibernatedWindows)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    const Bytes* image = hibernationImage();
    ASSERT_TRUE(image);
    // Removal is requested for both, but only hibr may lose its file; wake must keep it.
    for (const char* magic : { "hibr", "wake" }) {
        SCOPED_TRACE(magic);
        auto device = std::make_shared<MemoryDevice>(*image);
        {
            NTFSVolume reader(device);
            std::optional<DirEntry> file = reader.find(5, "hiberfil.sys");
            ASSERT_TRUE(file);
            std::copy_n(magic, 4, device->bytes.begin() + std::ptrdiff_t(dataOffset(reader, file->recordNumber)));
        }
        NTFSVolume volume(device);
        EXPECT_EQ(errorText([&] { volume.prepareForWriting(NTFSVolume::Hibernation::removeHibernationFile); }),
                  "no error");
        bool hibernated = std::string(magic) == "hibr";
        EXPECT_TRUE(volume.isWritable());
        EXPECT_EQ(volume.removedHibernationFile(), hibernated);
        EXPECT_EQ(volume.find(5, "hiberfil.sys").has_value(), !hibernated);
        // The next preparation finds nothing left to refuse.
        NTFSVolume again(device);
        EXPECT_EQ(errorText([&] { again.prepareForWriting(); }), "no error");
        // The result belongs to one volume object: this one removed nothing itself.
        EXPECT_FALSE(again.removedHibernationFile());
    }
}

// Lagging entries are written before the device is asked, and its refusal
// reaches the caller.
TEST(WritePreparation, FlushReportsADeviceThatCannotMakeWritesDurable)
{
    SKIP_WITHOUT_MKNTFS();
    SmallVolume small;
    auto failing = std::make_shared<FailDevice>(small.device, 0);
    std::unique_ptr<NTFSVolume> volume = preparedVolume(failing);
    volume->letEntriesLag(true);
    std::uint64_t file = volume->create(5, "datei", false).record;
    volume->write(file, 0, Bytes(5000, 3));
    failing->failSync = true;
    EXPECT_EQ(errorText([&] { volume->flush(); }), "Lese-/Schreibfehler: Testfehler beim Sichern");
    // The full size is already in the entry although the sync failed.
    EXPECT_EQ(volume->find(5, "datei")->size, 5000u);
    // A failed flush must not stop a later one from succeeding.
    failing->failSync = false;
    EXPECT_EQ(errorText([&] { volume->flush(); }), "no error");
}

TEST(WritePreparation, ResetJournalStillMountsWithNTFS3G)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    SmallVolume small;
    // A fresh journal is already reset, so this page is what gives prepareForWriting something to
    // rewrite.
    writeRestartPage(small, 2, 0);
    ScopedTempDir dir;
    saveImage(*small.device, dir / "image");
    {
        // The block ends the engine's use of the file before ntfs-3g mounts it.
        NTFSVolume volume(std::make_shared<FileDevice>((dir / "image").string(), true));
        volume.prepareForWriting();
        volume.flush();
        EXPECT_TRUE(journalReset(volume));
    }
    {
        ScopedMount mount(dir / "image");
        std::ofstream(mount / "touched") << "written by ntfs-3g";
        ASSERT_TRUE(mount.unmount());
    }
    EXPECT_TRUE(ntfsfixClean(dir / "image"));
    // Loaded again from the file, because ntfs-3g's changes are not in small's memory.
    auto device = std::make_shared<MemoryDevice>(loadImage(dir / "image"));
    EXPECT_TRUE(NTFSVolume(device).find(5, "touched"));
}
} // namespace
