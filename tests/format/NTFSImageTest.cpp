// NTFS images formatted here and judged by the engine, the checker and the
// NTFS peers: ntfsfix -n must find nothing, ntfs-3g must take thousands of
// files and folders, and afterwards all of them must still be clean and read
// back through the engine.
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "extension/check/CheckResult.h"
#include "extension/device/FileDevice.h"
#include "extension/format/NTFSFormatter.h"
#include "tests/fixtures/NTFSFixture.h"
using namespace brelvaro::check;
using namespace brelvaro::format;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace fs = std::filesystem;

namespace {
constexpr std::uint64_t mib = 1048576;
constexpr std::uint64_t gib = 1024 * mib;
constexpr std::uint64_t tib = 1024 * gib;
// ext4 holds no file above 16 TiB; tmpfs keeps the larger images (sparse, in memory).
constexpr std::uint64_t largestOnDisk = 16 * tib - 4096;
const fs::path memoryDirectory = "/dev/shm";

// A sparse image of the given size in a directory of its own, removed with it.
class SparseImage {
public:
    explicit SparseImage(std::uint64_t bytes)
        : m_dir(makeTempDirectory("ntfs-format"))
    {
        if (bytes > largestOnDisk) {
            fs::remove_all(m_dir);
            m_dir = memoryDirectory / m_dir.filename();
            fs::create_directory(m_dir);
        }
        m_path = m_dir / "volume.img";
        { std::ofstream create(m_path, std::ios::binary); }
        fs::resize_file(m_path, bytes);
    }
    ~SparseImage()
    {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    SparseImage(const SparseImage&) = delete;
    SparseImage& operator=(const SparseImage&) = delete;

    const fs::path& path() const { return m_path; }

private:
    fs::path m_dir;
    fs::path m_path;
};

struct Size {
    std::uint64_t bytes;
    std::uint64_t sectorBytes;
};

void PrintTo(const Size& size, std::ostream* out) { *out << size.bytes << "/" << size.sectorBytes; }

std::string sizeName(const Size& size) { return std::to_string(size.bytes) + "_" + std::to_string(size.sectorBytes); }

// Room for what the format and the fill write of a large image in memory:
// mostly the cluster bitmap (8 KiB clusters above 16 TiB) and the 64 MiB log.
bool roomFor(std::uint64_t bytes)
{
    if (bytes <= largestOnDisk)
        return true;
    std::error_code error;
    const fs::space_info space = fs::space(memoryDirectory, error);
    return !error && space.available >= bytes / 8192 / 8 + 256 * mib;
}

void format(const SparseImage& image, const Size& size, const std::string& label)
{
    FileDevice device(image.path().string(), true);
    NTFSFormatter::format(device, size.bytes, std::ptrdiff_t(size.sectorBytes), label, 0);
    device.sync();
}

void expectCheckerClean(const fs::path& image, std::ptrdiff_t directories, std::ptrdiff_t files)
{
    NTFSVolume volume(std::make_shared<FileDevice>(image.string(), false));
    CheckResult result = volume.check(false);
    EXPECT_EQ(result.problems, std::vector<std::string> {});
    EXPECT_EQ(result.notes, std::vector<std::string> {});
    EXPECT_EQ(result.directories, directories);
    EXPECT_EQ(result.files, files);
    EXPECT_EQ(result.unreferencedClusters, 0u);
}

void expectNtfsfixClean(const fs::path& image)
{
    CommandResult fix = runCommand("ntfsfix -n " + shellQuoted(image.string()) + " 2>&1");
    EXPECT_EQ(fix.exitStatus, 0) << fix.output;
    EXPECT_NE(fix.output.find("Processing of $MFT and $MFTMirr completed successfully."), std::string::npos)
        << fix.output;
    EXPECT_NE(fix.output.find("Checking the alternate boot sector... OK"), std::string::npos) << fix.output;
    EXPECT_NE(fix.output.find("NTFS partition " + image.string() + " was processed successfully."), std::string::npos)
        << fix.output;
}

class NTFSImage : public ::testing::TestWithParam<Size> {};

TEST_P(NTFSImage, EngineCheckerAndNtfsfixFindItClean)
{
    const Size& size = GetParam();
    if (!roomFor(size.bytes))
        GTEST_SKIP() << "too little room at " << memoryDirectory << " for an image this large";
    SparseImage image(size.bytes);
    format(image, size, "Brelvaro");
    {
        NTFSVolume volume(std::make_shared<FileDevice>(image.path().string(), false));
        EXPECT_EQ(volume.volumeName(), "Brelvaro");
        EXPECT_EQ(volume.bytesPerSector(), std::int64_t(size.sectorBytes));
        EXPECT_EQ(volume.totalBytes(), size.bytes - size.sectorBytes);
    }
    // The root and $Extend; $MFT … $UpCase but the root.
    expectCheckerClean(image.path(), 2, 10);
    if (auto missing = missingNTFSTools())
        GTEST_SKIP() << *missing;
    expectNtfsfixClean(image.path());
}

INSTANTIATE_TEST_SUITE_P(Sizes, NTFSImage,
                         ::testing::Values(Size {16 * mib, 512}, Size {16 * mib, 4096}, Size {100 * mib, 512},
                                           Size {100 * mib, 4096}, Size {gib, 512}, Size {gib, 4096},
                                           Size {64 * gib, 512}, Size {64 * gib, 4096}, Size {20 * tib, 512},
                                           Size {20 * tib, 4096}),
                         [](const auto& info) { return sizeName(info.param); });

// What goes in through ntfs-3g: folders of small files, a deeper chain and a
// few files large enough to be stored outside their records.
struct Tree {
    std::map<std::string, std::string> files; // path below the root -> content
    std::set<std::string> folders;
};

Tree sampleTree()
{
    Tree tree;
    for (int folder = 0; folder < 24; ++folder) {
        const std::string dir = "Ordner " + std::to_string(folder) + (folder % 5 == 0 ? " Größe" : "");
        tree.folders.insert(dir);
        for (int file = 0; file < 100; ++file) {
            std::string content;
            for (int line = 0; line <= (folder * 7 + file) % 23; ++line)
                content += "Zeile " + std::to_string(line) + " von " + std::to_string(file) + "\n";
            tree.files[dir + "/datei-" + std::to_string(file) + ".txt"] = content;
        }
    }
    std::string chain;
    for (int depth = 0; depth < 12; ++depth) {
        chain += (depth ? "/" : "") + std::string("tief") + std::to_string(depth);
        tree.folders.insert(chain);
        tree.files[chain + "/inhalt"] = std::string(std::size_t(depth) * 1000 + 1, char('a' + depth));
    }
    for (int big = 0; big < 3; ++big) {
        std::string content(std::size_t(300000 + big * 123457), '\0');
        for (std::size_t i = 0; i < content.size(); ++i)
            content[i] = char((i * 31 + std::size_t(big)) % 251);
        tree.files["groß-" + std::to_string(big) + ".bin"] = content;
    }
    return tree;
}

void fill(const ScopedMount& mount, const Tree& tree)
{
    for (const std::string& folder : tree.folders)
        fs::create_directories(mount / fs::path(folder));
    for (const auto& [path, content] : tree.files) {
        std::ofstream out(mount / fs::path(path), std::ios::binary);
        out << content;
        ASSERT_TRUE(out.good()) << path;
    }
}

void expectReadBack(const fs::path& image, const Tree& tree)
{
    NTFSVolume volume(std::make_shared<FileDevice>(image.string(), false));
    // Every folder listed once; every file found in its folder with its content.
    std::map<std::string, std::uint64_t> folders = {{"", NTFSVolume::rootRecord}};
    for (const std::string& folder : tree.folders)
        folders[folder] = volume.lookup(folder);
    std::size_t seen = 0;
    for (const auto& [folder, record] : folders) {
        for (const DirEntry& entry : volume.list(record, false)) {
            if (entry.recordNumber < 16)
                continue; // the volume's own files, listed in the root
            const std::string path = folder.empty() ? entry.name : folder + "/" + entry.name;
            if (entry.isDirectory) {
                EXPECT_TRUE(tree.folders.count(path)) << path;
                continue;
            }
            auto expected = tree.files.find(path);
            ASSERT_NE(expected, tree.files.end()) << path;
            Bytes content = volume.read(volume.dataStream(entry.recordNumber), 0);
            ASSERT_EQ(std::string(content.begin(), content.end()), expected->second) << path;
            ++seen;
        }
    }
    EXPECT_EQ(seen, tree.files.size());
}

class NTFSImageFill : public ::testing::TestWithParam<Size> {};

TEST_P(NTFSImageFill, TakesThousandsOfFilesThroughNtfs3gAndStaysClean)
{
    SKIP_WITHOUT_NTFS_TOOLS();
    const Size& size = GetParam();
    if (!roomFor(size.bytes))
        GTEST_SKIP() << "too little room at " << memoryDirectory << " for an image this large";
    SparseImage image(size.bytes);
    format(image, size, "Daten");
    const Tree tree = sampleTree();
    {
        ScopedMount mount(image.path());
        fill(mount, tree);
        ASSERT_TRUE(mount.unmount());
    }
    expectNtfsfixClean(image.path());
    expectCheckerClean(image.path(), std::ptrdiff_t(tree.folders.size()) + 2, std::ptrdiff_t(tree.files.size()) + 10);
    expectReadBack(image.path(), tree);
}

// The smallest volume, a middle one with 4 KiB sectors, and one with 8 KiB clusters.
INSTANTIATE_TEST_SUITE_P(Sizes, NTFSImageFill,
                         ::testing::Values(Size {16 * mib, 512}, Size {gib, 4096}, Size {20 * tib, 512}),
                         [](const auto& info) { return sizeName(info.param); });
} // namespace
