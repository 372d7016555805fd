// A handful of cut images per workload and geometry, shown to the peers:
// ntfs-3g mounts each read-only in a directory of its own, lists and reads
// the same tree as the engine, and ntfsfix -n finds nothing to repair.
#include <filesystem>
#include <fstream>
#include <iostream>

#include <gtest/gtest.h>

#include "extension/device/ByteView.h"
#include "tests/fixtures/NTFSFixture.h"
#include "tests/ntfs/WritableVolume.h"
#include "tests/powercut/CutVerdict.h"
#include "tests/powercut/PowerCutRun.h"
using namespace brelvaro::framework;
using namespace brelvaro::fskit;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
// Evenly spread cuts, and the cuts inside each kind of step the promises
// treat apart: a rename between its writes, a write into clusters.
std::vector<std::size_t> samplePrefixes(const Session& session)
{
    const std::size_t writes = session.log().size();
    std::vector<std::size_t> prefixes;
    for (std::size_t i = 1; i <= 4; ++i)
        prefixes.push_back(writes * i / 5);
    for (Promise wanted : {Promise::bothNames, Promise::bytewise})
        for (const Step& step : session.steps())
            if (step.promise == wanted && step.endWrite - step.firstWrite >= 3) {
                prefixes.push_back(step.firstWrite + 1);
                prefixes.push_back(step.firstWrite + 2);
                break;
            }
    return prefixes;
}

TreeModel mountedTree(const std::filesystem::path& root)
{
    TreeModel tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        std::string path = std::filesystem::relative(entry.path(), root).generic_string();
        ItemState& item = tree[path];
        item.isDirectory = entry.is_directory();
        if (!item.isDirectory) {
            std::ifstream in(entry.path(), std::ios::binary);
            item.data = contentOf(Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
            if (!in.eof() && in.fail())
                throw std::runtime_error("reading " + path + " through ntfs-3g failed");
        }
    }
    return tree;
}

// The engine's tree without the named streams, which the mount leaves out.
TreeModel withoutStreams(TreeModel tree)
{
    for (auto& [path, item] : tree)
        item.streams.clear();
    return tree;
}

class PeerSample : public ::testing::TestWithParam<std::tuple<std::string, Geometry>> {};

TEST_P(PeerSample, Ntfs3gMountsAndReadsAndNtfsfixIsClean)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    const auto& [name, geometry] = GetParam();
    const Bytes* base = baseImage(geometry);
    if (!base)
        GTEST_SKIP() << "mkntfs fehlt";
    Session session(*base);
    workloadNamed(name).run(session);
    ScopedTempDir dir("powercut-peers");
    const std::vector<std::size_t> prefixes = samplePrefixes(session);
    std::cout << name << " on " << geometry.name() << ": " << prefixes.size() << " cut images shown to ntfs-3g and ntfsfix\n";
    for (std::size_t prefix : prefixes) {
        SCOPED_TRACE("after " + std::to_string(prefix) + " of " + std::to_string(session.log().size()) + " writes, in \u201E"
                     + cutPoint(session, prefix).step->title + "\u201C");
        Bytes image = *base;
        applyWrites(image, session.log(), 0, prefix);
        NTFSVolume engine(std::make_shared<ImageView>(image));
        TreeModel seen = withoutStreams(observeTree(engine).tree);
        const std::filesystem::path file = dir / "cut.img";
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        }
        try {
            ScopedMount mount(file, "ro");
            EXPECT_TRUE(mountedTree(mount.path()) == seen) << "ntfs-3g lists another tree than the engine";
            EXPECT_TRUE(mount.unmount());
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
        EXPECT_TRUE(ntfsfixClean(file));
    }
}

INSTANTIATE_TEST_SUITE_P(Workloads, PeerSample,
                         ::testing::Combine(::testing::Values("manyFiles", "renames", "mixed", "saves"),
                                            ::testing::Values(Geometry{4096, 512}, Geometry{512, 512})),
                         [](const auto& info) {
                             return std::get<0>(info.param) + "_" + std::get<1>(info.param).name();
                         });
} // namespace

namespace {
// Prefixes that end between a write of one of the first records and the
// write of its copy in $MFTMirr.
std::vector<std::size_t> mirrorWindows(const Bytes& base, const Session& session)
{
    ByteView boot(base);
    const std::uint64_t cluster = std::uint64_t(boot.u16(11)) * boot.u8(13);
    const std::uint64_t mirror = boot.u64(0x38) * cluster;
    std::vector<std::size_t> prefixes;
    const std::vector<LoggedWrite>& log = session.log();
    for (std::size_t k = 1; k < log.size(); ++k)
        if (log[k].position >= mirror && log[k].position < mirror + cluster && log[k - 1].bytes == log[k].bytes)
            prefixes.push_back(k);
    return prefixes;
}

// Without a journal nothing makes the two copies of record 0 change at once:
// a cut between them leaves $MFTMirr behind, and ntfs-3g refuses the volume.
// The engine's next writable open brings the copy in step.
TEST(PeerMirrorWindow, NextWritableOpenBringsTheMirrorInStep)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    const Geometry geometry{4096, 512};
    const Bytes* base = baseImage(geometry);
    if (!base)
        GTEST_SKIP() << "mkntfs fehlt";
    Session session(*base);
    workloadNamed("manyFiles").run(session);
    std::vector<std::size_t> windows = mirrorWindows(*base, session);
    ASSERT_FALSE(windows.empty());
    ScopedTempDir dir("powercut-peers");
    for (std::size_t prefix : {windows.front(), windows[windows.size() / 2], windows.back()}) {
        SCOPED_TRACE("after " + std::to_string(prefix) + " writes, in \u201E" + cutPoint(session, prefix).step->title
                     + "\u201C");
        auto device = std::make_shared<MemoryDevice>(*base);
        applyWrites(device->bytes, session.log(), 0, prefix);
        saveImage(*device, dir / "cut.img");
        EXPECT_FALSE(ntfsfixClean(dir / "cut.img"));
        NTFSVolume(device).prepareForWriting();
        saveImage(*device, dir / "cut.img");
        EXPECT_TRUE(ntfsfixClean(dir / "cut.img"));
        try {
            ScopedMount mount(dir / "cut.img", "ro");
            EXPECT_TRUE(mount.unmount());
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
    }
}
} // namespace
