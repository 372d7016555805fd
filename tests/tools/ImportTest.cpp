// import of real trees into a fresh volume: /usr/include (thousands of
// headers, with symbolic links, which arrive as links, and names that differ
// in case alone) and a tree
// of large toolchain files, files of every size class and names NTFS refuses.
// ntfs-3g must then show the same bytes and modification times, ntfsfix -n
// and our checker must pass, and exactly what was reported as skipped is
// missing. A second import over the first replaces and merges.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>

#include "extension/device/FileDevice.h"
#include "extension/device/Unicode.h"
#include "extension/ntfs/NTFSVolume.h"
#include "tests/fixtures/NTFSFixture.h"
#include "tests/tools/ToolRun.h"
#include "tests/tools/WrittenVolume.h"
using namespace brelvaro::check;
using namespace brelvaro::ntfscli;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
namespace fs = std::filesystem;

constexpr std::uint64_t imageBytes = 1024 * 1048576ull; // sparse
constexpr std::uintmax_t largeFileBudget = 160 * 1048576ull;
constexpr std::uintmax_t smallestLargeFile = 8 * 1048576ull;
constexpr std::uintmax_t largestLargeFile = 48 * 1048576ull;
// NTFS keeps 100-ns ticks: a copy's time is the host's with the nanoseconds
// below the tick dropped.
constexpr std::chrono::nanoseconds tick{100};

const fs::path systemHeaders = "/usr/include";

void setTime(const fs::path& path, std::int64_t seconds, std::int64_t nanoseconds = 0)
{
    auto system = std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::seconds(seconds)
                                                                 + std::chrono::nanoseconds(nanoseconds));
    fs::last_write_time(path, std::chrono::file_clock::from_sys(system));
}

// The biggest files of the toolchain and its libraries within limits, as
// every machine with the project's packages has them (cc1plus, cc1, lto1,
// libicudata, ...).
std::vector<fs::path> largeToolchainFiles()
{
    std::vector<std::pair<std::uintmax_t, fs::path>> found;
    std::error_code error;
    auto consider = [&](const fs::directory_entry& entry) {
        if (entry.is_symlink(error) || !entry.is_regular_file(error))
            return;
        std::uintmax_t size = entry.file_size(error);
        if (!error && size >= smallestLargeFile && size <= largestLargeFile)
            found.emplace_back(size, entry.path());
    };
    for (fs::recursive_directory_iterator it("/usr/lib/gcc", error), end; !error && it != end; it.increment(error))
        consider(*it);
    for (const fs::directory_entry& entry : fs::directory_iterator("/usr/lib/x86_64-linux-gnu", error))
        consider(entry);
    std::sort(found.begin(), found.end(), std::greater<>());
    std::vector<fs::path> chosen;
    std::uintmax_t total = 0;
    for (const auto& [size, path] : found) {
        if (total + size > largeFileBudget)
            continue;
        chosen.push_back(path);
        total += size;
    }
    return chosen;
}

// What import cannot take, by the name it is reported under.
struct Refused {
    std::string name;
    std::string reason;
};

// A tree of large files, files of sizes around every threshold of the engine
// (resident limit, cluster, write chunk, growth cap), directories deep and
// empty, non-ASCII names, times with nanoseconds, before 1970 and of 1980,
// and entries import must skip.
std::vector<Refused> makeSourceTree(const fs::path& root, std::uintmax_t& largeBytes)
{
    fs::create_directories(root / "groß");
    largeBytes = 0;
    for (const fs::path& file : largeToolchainFiles()) {
        fs::copy_file(file, root / "groß" / file.filename());
        fs::last_write_time(root / "groß" / file.filename(), fs::last_write_time(file));
        largeBytes += fs::file_size(file);
    }
    fs::create_directories(root / "Größen");
    const std::size_t sizes[] = {0, 1, 700, 701, 4095, 4096, 4097, 65537, 1048575, 1048576, 1048577,
                                 3 * 1048576 + 5, 17 * 1048576 + 3};
    std::int64_t when = 1234567890;
    for (std::size_t size : sizes) {
        fs::path file = root / "Größen" / (std::to_string(size) + ".bin");
        tooltest::writeFile(file, tooltest::patternBytes(size, std::uint32_t(size)));
        setTime(file, when += 86400, std::int64_t(size % 1000000000));
    }
    fs::path deep = root / "Ärger ü 日本語";
    for (const char* level : {"a", "b", "c", "d", "e"})
        fs::create_directories(deep /= level);
    tooltest::writeFile(deep / "unten.txt", "ganz unten\n");
    setTime(deep / "unten.txt", -315619200); // 1960
    fs::create_directories(root / "leer");
    tooltest::writeFile(root / "Gross.txt", "groß\n");
    setTime(root / "Gross.txt", 315532800); // 1980

    std::vector<Refused> refused = {
        {"a:b.txt", "Ungültiger Name: \u201Ea:b.txt\u201C enthält unter Windows verbotene Zeichen"},
        {"punkt.", "Ungültiger Name: darf nicht auf Punkt oder Leerzeichen enden"},
        {"\xff.bin", "Name ist kein gültiges UTF-8 (Bytefolge \\xFF an Stelle 1)"},
        {"gross.txt", "\u201EGross.txt\u201C existiert bereits"},
    };
    for (const Refused& r : refused)
        tooltest::writeFile(root / r.name, r.name);
    fs::create_symlink("Gross.txt", root / "verweis");
    EXPECT_EQ(runCommand("mkfifo " + shellQuoted((root / "rohr").string())).exitStatus, 0);
    refused.push_back({"rohr", "benannte Pipe"});
    // Directories last: writing into them changed their times.
    setTime(root / "leer", 1600000000, 123456789);
    setTime(root / "Größen", 1500000000);
    setTime(root, 1400000000, 5);
    return refused;
}

// "Übersprungen: PATH: REASON" lines by path; the closing line apart.
struct ImportReport {
    std::map<std::string, std::string> skipped;
    std::string closing;
};

ImportReport parseReport(const std::string& err)
{
    ImportReport report;
    std::istringstream lines(err);
    const std::string marker = "Übersprungen: ";
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(marker, 0) != 0) {
            report.closing += line + "\n";
            continue;
        }
        // Host paths here hold no ": ".
        std::size_t colon = line.find(": ", marker.size());
        report.skipped[line.substr(marker.size(), colon - marker.size())] = line.substr(colon + 2);
    }
    return report;
}

std::string closingLine(std::size_t skipped)
{
    return "Import unvollständig: " + std::to_string(skipped) + (skipped == 1 ? " Eintrag" : " Einträge")
        + " übersprungen\n";
}

// diff -rq between a host tree and its copy on the mount: the paths only the
// host has, and every other line of difference.
struct TreeDiff {
    std::set<std::string> onlyOnHost;
    std::string otherLines;
};

TreeDiff diffTrees(const fs::path& host, const fs::path& copy)
{
    CommandResult result = runCommand("LC_ALL=C diff -rq --no-dereference " + shellQuoted(host.string()) + " "
                                      + shellQuoted(copy.string()) + " 2>&1");
    TreeDiff diff;
    std::istringstream lines(result.output);
    const std::string only = "Only in " + host.string();
    for (std::string line; std::getline(lines, line);) {
        std::size_t colon = line.find(": ");
        if (line.rfind(only, 0) == 0 && colon != std::string::npos)
            diff.onlyOnHost.insert(line.substr(8, colon - 8) + "/" + line.substr(colon + 2));
        else
            diff.otherLines += line + "\n";
    }
    return diff;
}

// ntfs-3g reads no link whose target is absolute or leads off the volume:
// it shows one to "unsupported reparse tag …". Such links must read as on
// the host through our own engine; they are taken out of the differences.
void expectLinksReadByUs(TreeDiff& diff, const fs::path& image, const fs::path& mount, const fs::path& copy)
{
    NTFSVolume volume(std::make_shared<FileDevice>(image.string(), false));
    std::istringstream lines(diff.otherLines);
    std::string kept;
    const std::string opening = "Symbolic links ", separator = " and " + copy.string(), closing = " differ";
    for (std::string line; std::getline(lines, line);) {
        std::size_t split = line.find(separator);
        if (line.rfind(opening, 0) != 0 || split == std::string::npos || !line.ends_with(closing)) {
            kept += line + "\n";
            continue;
        }
        const fs::path host = line.substr(opening.size(), split - opening.size());
        const fs::path copied = line.substr(split + 5, line.size() - split - 5 - closing.size());
        std::error_code error;
        if (fs::read_symlink(copied, error).string().rfind("unsupported reparse tag", 0) != 0) {
            kept += line + "\n";
            continue;
        }
        const std::string onVolume = "/" + copied.lexically_relative(mount).string();
        EXPECT_EQ(volume.linkTarget(volume.lookup(onVolume)), fs::read_symlink(host).string()) << onVolume;
    }
    diff.otherLines = kept;
}

bool below(const std::string& path, const std::set<std::string>& roots)
{
    for (const std::string& root : roots)
        if (path == root || path.rfind(root + "/", 0) == 0)
            return true;
    return false;
}

// Every file and directory copied has its host modification time on the mount.
void expectSameTimes(const fs::path& host, const fs::path& copy, const std::set<std::string>& skipped)
{
    std::size_t compared = 0, differing = 0;
    std::string firstDifference;
    auto compare = [&](const fs::path& hostPath, const fs::path& copyPath) {
        auto difference = fs::last_write_time(hostPath) - fs::last_write_time(copyPath);
        ++compared;
        if (difference < difference.zero() || difference >= tick) {
            if (differing++ == 0)
                firstDifference = hostPath.string() + " differs by "
                    + std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(difference).count()) + " ns";
        }
    };
    compare(host, copy);
    for (fs::recursive_directory_iterator it(host), end; it != end; ++it) {
        // A link's time is not copied; its target's is compared where the target is.
        if (it->is_symlink())
            continue;
        if (below(it->path().string(), skipped)) {
            if (it->is_directory() && !it->is_symlink())
                it.disable_recursion_pending();
            continue;
        }
        compare(it->path(), copy / fs::relative(it->path(), host));
    }
    EXPECT_EQ(differing, 0u) << "of " << compared << ": " << firstDifference;
    EXPECT_GT(compared, 0u);
}

class ImportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_NTFS_TOOLS();
        if (!fs::is_directory(systemHeaders))
            GTEST_SKIP() << "no " << systemHeaders;
        // Packages installed meanwhile change the live tree: the test
        // imports and compares a snapshot of it (hard links where they can be).
        headerTree = dir / "include";
        const std::string from = shellQuoted(systemHeaders.string()), to = shellQuoted(headerTree.string());
        ASSERT_EQ(runCommand("cp -al " + from + " " + to + " 2>/dev/null || { rm -rf " + to + " && cp -a " + from
                             + " " + to + "; }").exitStatus, 0);
        image = dir / "import.img";
        writetest::makeFreshVolume(image, 4096, imageBytes);
        source = dir / "quelle";
        refused = makeSourceTree(source, largeBytes);
    }

    void expectSound()
    {
        writetest::expectPeersFindNothing(image);
    }

    ScopedTempDir dir;
    fs::path headerTree;
    fs::path image;
    fs::path source;
    std::vector<Refused> refused;
    std::uintmax_t largeBytes = 0;
};

TEST_F(ImportTest, RealTreesArriveWithTheirBytesAndTimes)
{
    ASSERT_GE(largeBytes, 64 * 1048576ull) << "too few large toolchain files";

    // The headers into a new folder; links and names that meet without
    // regard to case are skipped, each with its reason.
    tooltest::CommandResult headers = tooltest::runBinary({"import", image.string(), headerTree.string(), "/include"});
    ImportReport headerReport = parseReport(headers.err);
    EXPECT_EQ(headers.status, headerReport.skipped.empty() ? 0 : 3) << headers.err;
    EXPECT_EQ(headerReport.closing, headerReport.skipped.empty() ? "" : closingLine(headerReport.skipped.size()));
    for (const auto& [path, reason] : headerReport.skipped) {
        SCOPED_TRACE(path);
        // "„xt_MARK.h“ existiert bereits" for xt_mark.h: a sibling, same name in other case.
        const std::string prefix = "\u201E", suffix = "\u201C existiert bereits";
        ASSERT_TRUE(reason.rfind(prefix, 0) == 0 && reason.size() > prefix.size() + suffix.size()) << reason;
        std::string sibling = reason.substr(prefix.size(), reason.size() - prefix.size() - suffix.size());
        EXPECT_NE(sibling, fs::path(path).filename().string());
        EXPECT_EQ(uppercased(sibling), uppercased(fs::path(path).filename().string()));
        EXPECT_TRUE(fs::exists(fs::path(path).parent_path() / sibling));
    }
    std::size_t links = 0;
    for (fs::recursive_directory_iterator it(headerTree), end; it != end; ++it)
        links += it->is_symlink();
    EXPECT_GT(links, 0u);

    // The made tree below a folder that import creates on the way.
    tooltest::CommandResult made = tooltest::runBinary({"import", image.string(), source.string(), "/Quellen/neu"});
    EXPECT_EQ(made.status, 3) << made.err;
    ImportReport madeReport = parseReport(made.err);
    std::map<std::string, std::string> expected;
    for (const Refused& r : refused)
        expected[(source / r.name).string()] = r.reason;
    EXPECT_EQ(madeReport.skipped, expected);
    EXPECT_EQ(madeReport.closing, closingLine(refused.size()));
    EXPECT_EQ(made.out, "");

    expectSound();
    {
        ScopedMount mount(image, "ro");
        std::set<std::string> headerSkips, madeSkips;
        for (const auto& entry : headerReport.skipped)
            headerSkips.insert(entry.first);
        for (const auto& entry : expected)
            madeSkips.insert(entry.first);
        TreeDiff headerDiff = diffTrees(headerTree, mount / "include");
        expectLinksReadByUs(headerDiff, image, mount.path(), mount / "include");
        EXPECT_EQ(headerDiff.otherLines, "");
        EXPECT_EQ(headerDiff.onlyOnHost, headerSkips);
        TreeDiff madeDiff = diffTrees(source, mount / "Quellen" / "neu");
        EXPECT_EQ(madeDiff.otherLines, "");
        EXPECT_EQ(madeDiff.onlyOnHost, madeSkips);
        expectSameTimes(headerTree, mount / "include", headerSkips);
        expectSameTimes(source, mount / "Quellen" / "neu", madeSkips);
    }

    // Again over the same folder, with one file grown, one shrunk and one
    // new: existing folders take the new entries, existing files the new bytes.
    tooltest::writeFile(source / "Größen" / "0.bin", tooltest::patternBytes(5000, 7));
    tooltest::writeFile(source / "Größen" / "17825795.bin", "jetzt klein\n");
    tooltest::writeFile(source / "leer" / "nicht mehr.txt", "neu\n");
    setTime(source / "Größen" / "0.bin", 1000000000, 250000000);
    setTime(source / "Größen" / "17825795.bin", 1100000000);
    setTime(source / "leer", 1300000000);
    setTime(source / "Größen", 1500000000);
    tooltest::CommandResult again = tooltest::runBinary({"import", image.string(), source.string(), "/Quellen/neu"});
    EXPECT_EQ(again.status, 3) << again.err;
    EXPECT_EQ(parseReport(again.err).skipped, expected);
    expectSound();
    ScopedMount mount(image, "ro");
    std::set<std::string> madeSkips;
    for (const auto& entry : expected)
        madeSkips.insert(entry.first);
    TreeDiff madeDiff = diffTrees(source, mount / "Quellen" / "neu");
    EXPECT_EQ(madeDiff.otherLines, "");
    EXPECT_EQ(madeDiff.onlyOnHost, madeSkips);
    expectSameTimes(source, mount / "Quellen" / "neu", madeSkips);
}
} // namespace
