// The workloads. Sizes are chosen for the volume of BaseImage: enough names
// that the index splits below an inner level and the $MFT grows, few enough
// that every prefix of the log can be checked in a test.
#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "tests/powercut/Workload.h"
using namespace brelvaro::framework;
using namespace brelvaro::fskit;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
// BRELVARO_POWERCUT_SCALE multiplies the file counts for longer runs by hand.
int scaled(int count)
{
    const char* text = std::getenv("BRELVARO_POWERCUT_SCALE");
    int scale = text ? std::atoi(text) : 1;
    return count * std::max(scale, 1);
}

Bytes pattern(std::size_t size, unsigned seed)
{
    Bytes bytes(size);
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::uint8_t& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = std::uint8_t(state >> 24);
    }
    return bytes;
}

std::string numbered(const std::string& stem, int n)
{
    // Long names fill index blocks after a few dozen entries.
    std::string digits = std::to_string(n * 7919 % 1009);
    return stem + std::string(4 - std::min<std::size_t>(4, digits.size()), '0') + digits + "-mit-einem-laengeren-Namen";
}

// (a) One directory with many files: root push-down, splits at two levels,
// $MFT growth; contents written, grown, truncated.
void manyFiles(Session& s)
{
    s.makeDirectory("Viele");
    const int count = scaled(110);
    for (int i = 0; i < count; ++i) {
        std::string path = "Viele/" + numbered("Datei-", i);
        s.createFile(path);
        if (i % 9 == 0)
            s.write(path, 0, pattern(300 + std::size_t(i), unsigned(i)));
        if (i % 17 == 0)
            s.write(path, 0, pattern(9000 + std::size_t(i) * 13, unsigned(i) + 1000));
    }
    for (int i = 0; i < count; i += 17) {
        std::string path = "Viele/" + numbered("Datei-", i);
        s.write(path, 4000, pattern(20000, unsigned(i) + 2000)); // overwrite in place and grow
        s.setSize(path, 5000);                                  // shrink
        s.setSize(path, 12000);                                 // extend with zeros
        s.trim(path);
    }
}

// (b) Renames across directories, removes, files made again under old
// names, and links of both kinds.
void renames(Session& s)
{
    s.makeDirectory("Quelle");
    s.makeDirectory("Ziel");
    s.makeDirectory("Ziel/Archiv");
    const int count = scaled(36);
    for (int i = 0; i < count; ++i) {
        std::string path = "Quelle/" + numbered("Akte-", i);
        s.createFile(path);
        s.write(path, 0, pattern(i % 3 == 0 ? 6000 : 200, unsigned(i) + 3000));
    }
    for (int i = 0; i < count; i += 2)
        s.rename("Quelle/" + numbered("Akte-", i), "Ziel/" + numbered("Verschoben-", i));
    for (int i = 1; i < count; i += 6)
        s.rename("Quelle/" + numbered("Akte-", i), "Quelle/" + numbered("Neu-", i));
    for (int i = 0; i < count; i += 4)
        s.remove("Ziel/" + numbered("Verschoben-", i));
    for (int i = 0; i < count; i += 4) {
        std::string path = "Quelle/" + numbered("Akte-", i);
        s.createFile(path);
        s.write(path, 0, pattern(5000, unsigned(i) + 4000));
    }
    // Symbolic links and further names: none may stand without its record
    // carrying what the name says.
    for (int i = 5; i < count; i += 6) {
        s.makeLink("Ziel/" + numbered("Verweis-", i), "../Quelle/" + numbered("Akte-", i));
        s.link("Quelle/" + numbered("Akte-", i), "Ziel/" + numbered("Name-", i));
    }
    s.makeLink("Ziel/absolut", "/usr/lib/os-release");
    s.rename("Ziel/absolut", "Quelle/absolut");
    s.remove("Ziel/" + numbered("Verweis-", 5));
    s.remove("Ziel/" + numbered("Name-", 5));
    s.rename("Ziel/Archiv", "Quelle/Archiv");
    s.createFile("Quelle/Archiv/innen");
    s.rename("Quelle/Archiv", "Archiv");
    for (int i = 3; i < count; i += 6)
        s.remove("Quelle/" + numbered("Akte-", i));
}

// (c) Nested directories, named streams, resident data moving to clusters,
// shrinking, and directories removed.
void mixed(Session& s)
{
    std::string path;
    for (const char* part : {"eins", "zwei", "drei", "vier"}) {
        path += (path.empty() ? "" : "/") + std::string(part);
        s.makeDirectory(path);
    }
    const int files = scaled(12);
    for (int i = 0; i < files; ++i) {
        std::string file = "eins/zwei/" + numbered("Datei-", i);
        s.createFile(file);
        s.write(file, 0, pattern(100 + std::size_t(i) * 40, unsigned(i) + 5000));
        s.write(file, 300, pattern(2700, unsigned(i) + 5100)); // moves to clusters
        s.setStream(file, "klein", pattern(64, unsigned(i) + 5200));
        if (i % 3 == 0)
            s.setStream(file, "gross", pattern(7000, unsigned(i) + 5300));
    }
    for (int i = 0; i < files; i += 3) {
        std::string file = "eins/zwei/" + numbered("Datei-", i);
        s.setStream(file, "gross", pattern(300, unsigned(i) + 5400)); // back into the record
        s.setStream(file, "klein", std::nullopt);
        s.setSize(file, 500);
        s.setSize(file, 0);
        s.write(file, 0, pattern(600, unsigned(i) + 5500));
    }
    // A name too long for the record next to its content: the content moves
    // to clusters first.
    s.createFile("eins/klein");
    s.write("eins/klein", 0, pattern(400, 5700));
    s.rename("eins/klein", "eins/" + std::string(200, 'L'));
    s.setTimes("eins/" + std::string(200, 'L'));
    s.makeDirectory("eins/zwei/drei/vier/fuenf");
    s.createFile("eins/zwei/drei/vier/fuenf/tief");
    s.write("eins/zwei/drei/vier/fuenf/tief", 0, pattern(4096 * 3 + 5, 5600));
    s.rename("eins/zwei/drei", "eins/drei");
    s.remove("eins/drei/vier/fuenf/tief");
    s.remove("eins/drei/vier/fuenf");
    s.remove("eins/drei/vier");
    for (int i = 1; i < files; i += 2)
        s.remove("eins/zwei/" + numbered("Datei-", i));
    s.remove("eins/drei");
}

// (d) Saving as editors and rsync do, through the driver: the new content
// goes to a temporary file, which is then renamed over the old one, from the
// same directory or from another; contents in the record and in clusters,
// in a directory whose names fill several index blocks.
void saves(Session& s)
{
    s.makeDirectory("Dokumente");
    s.makeDirectory("Entwurf");
    const int files = scaled(24);
    for (int i = 0; i < files; ++i)
        s.createFile("Dokumente/" + numbered("Brief-", i));
    for (int round = 0; round < scaled(6); ++round) {
        const std::string target = "Dokumente/" + numbered("Brief-", round * 4 % files);
        const std::string temporary = round % 2 ? "Entwurf/neu" : "Dokumente/.~" + std::to_string(round);
        s.createFile(temporary);
        s.write(temporary, 0, pattern(round % 3 == 0 ? 6000 : 300, unsigned(round) + 6000));
        s.renameOver(temporary, target);
    }
}

// (e) A file whose named streams outgrow its record: they move out to
// extension records under an attribute list, which itself moves to clusters
// as it grows; the file is then written, renamed, timed, loses streams and
// goes with all its records.
void attributeLists(Session& s)
{
    s.makeDirectory("Listen");
    s.createFile("Listen/viele-Stroeme");
    s.write("Listen/viele-Stroeme", 0, pattern(200, 7000));
    const int streams = scaled(60);
    for (int i = 0; i < streams; ++i)
        s.setStream("Listen/viele-Stroeme", "strom-" + std::to_string(i), pattern(60 + std::size_t(i), unsigned(i) + 7100));
    // Even records of 4 KiB overflow into extension records.
    if (!hasAttributeList(s.volume().records().readRecordBytes(s.volume().lookup("Listen/viele-Stroeme"))))
        throw std::logic_error("the streams stayed in the base record");
    s.write("Listen/viele-Stroeme", 0, pattern(9000, 7200));
    s.rename("Listen/viele-Stroeme", "Listen/umbenannt");
    s.setTimes("Listen/umbenannt");
    for (int i = 0; i < streams; i += 3)
        s.setStream("Listen/umbenannt", "strom-" + std::to_string(i), std::nullopt);
    s.remove("Listen/umbenannt");
}
} // namespace

std::vector<Workload> workloads()
{
    return {{"manyFiles", manyFiles},
            {"renames", renames},
            {"mixed", mixed},
            {"saves", saves},
            {"attributeLists", attributeLists}};
}
