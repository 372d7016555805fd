// rm -r on a damaged volume whose directories form a cycle: it must stop
// with an error, not walk round for ever, and the directories of the cycle
// stay.
#include <gtest/gtest.h>

#include "extension/device/FileDevice.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/DirIndex.h"
#include "extension/ntfs/NTFSVolume.h"
#include "tests/fixtures/NTFSFixture.h"
#include "tests/tools/ToolRun.h"
#include "tests/tools/WrittenVolume.h"
using namespace brelvaro::check;
using namespace brelvaro::ntfscli;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
TEST(TreeRemovalTest, ADirectoryCycleEndsTheRemovalWithAnError)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    ScopedTempDir dir;
    const std::filesystem::path image = dir / "kreis.img";
    writetest::makeFreshVolume(image, 4096, 32 * 1048576);
    {
        // /a/b/a: b holds a second entry for its own parent.
        NTFSVolume volume(std::make_shared<FileDevice>(image.string(), true));
        volume.prepareForWriting();
        std::uint64_t a = volume.create(NTFSVolume::rootRecord, "a", true).record;
        std::uint64_t b = volume.create(a, "b", true).record;
        volume.create(b, "c.txt", false);
        std::optional<DirEntry> entry = volume.find(NTFSVolume::rootRecord, "a");
        ASSERT_TRUE(entry);
        DirIndex index(volume, b);
        index.insert(entry->key, entry->reference);
        index.commit();
    }
    try {
        tooltest::runInProcess({"rm", image.string(), "-r", "/a"});
        ADD_FAILURE() << "removed";
    } catch (const NTFSError& error) {
        EXPECT_EQ(error.description(), "Beschädigte Struktur: Ordnerkette mit Schleife");
    }
    EXPECT_EQ(tooltest::runInProcess({"ls", image.string(), "/a"}).out, "b\n");
    EXPECT_EQ(tooltest::runInProcess({"ls", image.string(), "/a/b"}).out.substr(0, 2), "a\n");
}
} // namespace
