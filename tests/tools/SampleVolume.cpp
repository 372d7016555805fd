/*
 * Builds an NTFS image with known contents once per process and lends it to the tests as a
 * constant object. A host tree is written first, then the image is formatted, mounted through
 * ntfs-3g and filled from that tree. The features a plain copy cannot bring are added while the
 * mount is up. The mount ends before the finished sample is returned, so tests find a complete
 * image file.
 */
#include "tests/tools/SampleVolume.h"

#include <stdexcept>

using namespace brelvaro::device;

namespace tooltest {

namespace {
constexpr std::uint64_t imageBytes = 32 * 1048576;
// Windows attribute bit that makes ntfs-3g create new files compressed.
constexpr const char* compressedAttribute = "0x00000800";

// The two pattern files use different seeds, so a mix-up of their contents would show.
void fillSource(const std::filesystem::path& source)
{
    std::filesystem::create_directories(source / "Ordner" / "Unter");
    std::filesystem::create_directories(source / "Ordner" / "Leer");
    writeFile(source / "hallo.txt", std::string("Hallo, Welt!\n"));
    writeFile(source / "Grüße.txt", std::string("Umlaute: äöü ß\n"));
    writeFile(source / "leer.txt", std::string());
    writeFile(source / "LangerDateiname.txt", std::string("kurz und lang\n"));
    writeFile(source / "big.bin", patternBytes(SampleVolume::bigBytes, 7));
    writeFile(source / "Ordner" / "innen.txt", std::string("im Ordner\n"));
    writeFile(source / "Ordner" / "Unter" / "tief.bin", patternBytes(100000, 11));
}

void check(const CommandResult& result, const std::string& what)
{
    if (result.status != 0)
        throw std::runtime_error(what + " failed: " + result.err);
}

std::unique_ptr<SampleVolume> build()
{
    auto sample = std::make_unique<SampleVolume>();
    sample->image = sample->dir / "probe.img";
    sample->source = sample->dir / "source";
    fillSource(sample->source);
    makeNTFSImage(sample->image, imageBytes, SampleVolume::label);

    // Declared after sample, the mount is also destroyed first when a step below throws, so the
    // volume is unmounted before its directory is removed.
    ScopedMount mount(sample->image, sample->dir / "mnt", "compression");
    const std::string root = shellQuoted(mount.path());
    // The "/." copies what is inside the source directory, so the files land in the root of the
    // volume.
    check(runCommand("cp -r --preserve=timestamps " + shellQuoted(sample->source) + "/. " + root),
          "copying the source tree");
    check(runCommand("setfattr -n user." + std::string(SampleVolume::streamName) + " -v "
                     + shellQuoted(SampleVolume::streamText) + " " + root + "/hallo.txt"),
          "setting the named stream");
    check(runCommand("setfattr -h -n system.ntfs_dos_name -v " + std::string(SampleVolume::dosName) + " " + root
                     + "/LangerDateiname.txt"),
          "setting the DOS name");
    // The directory has to be marked before the file is created, because new files take the
    // compression from it.
    check(runCommand("mkdir " + root + "/Komprimiert && setfattr -h -n system.ntfs_attrib_be -v "
                     + compressedAttribute + " " + root + "/Komprimiert"),
          "marking a directory compressed");
    // A pipeline reports the status of its last command, so the signal that ends yes once head has
    // enough does not count as a failure.
    check(runCommand("yes 'gut zu packen' | head -c 65536 > " + root + SampleVolume::compressedPath),
          "writing the compressed file");
    return sample;
}
} // namespace

const SampleVolume* SampleVolume::shared()
{
    // Checked ahead of the static, so nothing is built where mounting is impossible. If build
    // throws, the static stays uninitialized and the next call tries again.
    if (!canMountNTFS())
        return nullptr;
    static std::unique_ptr<SampleVolume> sample = build();
    return sample.get();
}

} // namespace tooltest
