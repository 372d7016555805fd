// Which entries ls and export show: everything a user named, wherever its
// record lies; the system files, "." and DOS names stay hidden.
#include <gtest/gtest.h>

#include "extension/device/ByteWriter.h"
#include "extension/device/FileDevice.h"
#include "extension/ntfs/DirIndex.h"
#include "extension/ntfs/MFTRecord.h"
#include "extension/ntfs/NTFSVolume.h"
#include "tests/fixtures/NTFSFixture.h"
#include "tests/tools/ToolRun.h"
#include "tests/tools/WrittenVolume.h"
using namespace brelvaro::check;
using namespace brelvaro::ntfscli;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
TEST(ListedEntriesTest, AFileInAReservedRecordIsListedAndExported)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    ScopedTempDir dir;
    const std::filesystem::path image = dir / "reserviert.img";
    writetest::makeFreshVolume(image, 4096, 16 * 1048576);
    {
        // /a/datei.txt moved into record 20, one of the reserved records
        // after the system files that nothing forbids a writer to use.
        NTFSVolume volume(std::make_shared<FileDevice>(image.string(), true));
        volume.prepareForWriting();
        const std::uint64_t a = volume.create(NTFSVolume::rootRecord, "a", true).record;
        const FileReference file = volume.create(a, "datei.txt", false);
        constexpr std::uint64_t reserved = 20;
        Bytes bytes = volume.records().readRecordBytes(file.record);
        setU32(bytes, std::uint32_t(reserved), RecordField::recordNumber);
        volume.records().writeRecord(reserved, bytes);
        std::optional<DirEntry> entry = volume.find(a, "datei.txt");
        ASSERT_TRUE(entry);
        DirIndex index(volume, a);
        index.remove(u"datei.txt");
        index.insert(entry->key, FileReference(reserved, file.sequence).pack());
        index.commit();
    }
    EXPECT_EQ(tooltest::runInProcess({"ls", image.string(), "/a"}).out, "datei.txt\n");
    const std::filesystem::path out = dir / "aus";
    EXPECT_EQ(tooltest::runInProcess({"export", image.string(), "/a", out.string()}).status, 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(out / "datei.txt"));
    const std::string root = tooltest::runInProcess({"ls", image.string(), "/"}).out;
    EXPECT_EQ(root, "a\n");
}
} // namespace
