#pragma once
// The NTFS volume most tool tests look at, made once per test process: a
// host tree under source/ copied through ntfs-3g (times preserved), plus what
// only NTFS has: a named stream, a DOS short name and a compressed file.
#include <filesystem>
#include <memory>

#include "tests/tools/ToolFixture.h"

namespace tooltest {

struct SampleVolume {
    TempDir dir;
    std::filesystem::path image;  // the NTFS image
    std::filesystem::path source; // the host tree that was copied in

    static constexpr const char* label = "Probe";
    static constexpr const char* streamName = "farbe";
    static constexpr const char* streamText = "blau und grün";
    static constexpr const char* dosName = "LANGER~1.TXT";
    static constexpr const char* compressedPath = "/Komprimiert/gepackt.txt";
    static constexpr std::size_t bigBytes = 3 * 1048576 + 4321;

    // Null when this machine cannot mount NTFS through FUSE.
    static const SampleVolume* shared();
};

} // namespace tooltest
