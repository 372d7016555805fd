// Cuts seed inputs for the fuzz targets out of one NTFS image:
//   make_fuzz_seeds IMAGE OUTDIR PREFIX
// writes OUTDIR/fuzz_volume/PREFIX-*, OUTDIR/fuzz_parsers/PREFIX-* and
// OUTDIR/fuzz_writes/PREFIX-*, and once per OUTDIR the seeds that lie over
// the filled base volume. Exits non-zero when the image does not open.
//   make_fuzz_seeds --base FILE
// writes that base volume, for crafting regression inputs against it.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "extension/device/ByteView.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/Fixups.h"
#include "extension/ntfs/IndexEntry.h"
#include "extension/ntfs/IndexNodeHeader.h"
#include "extension/ntfs/IndexRoot.h"
#include "extension/ntfs/LinkTarget.h"
#include "extension/ntfs/Lznt1.h"
#include "extension/ntfs/MFTRecord.h"
#include "extension/ntfs/NTFSVolume.h"
#include "extension/ntfs/RecordStore.h"
#include "tests/fuzz/SparseDevice.h"
#include "tests/fuzz/WriteBase.h"
#include "tests/support/MemoryDevice.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
namespace fs = std::filesystem;

// Turns one NTFS image into many small files, each a starting input for a fuzz target. main opens
// the image, and parserSeeds walks its MFT records and cuts out records, attributes, run lists,
// index blocks and compressed data, adding a few made-up names, paths and times. SeedWriter stores
// each piece as a file numbered from 0 under its prefix, so a second writer with the same
// directory and prefix overwrites the first one's files. backgroundSeeds and writeSeeds need no
// image; main runs them only when their seeds are not there yet.
class SeedWriter {
public:
    SeedWriter(fs::path directory, std::string prefix) : m_directory(std::move(directory)), m_prefix(std::move(prefix))
    {
        fs::create_directories(m_directory);
    }
    // Puts the selector in front as the first byte, so the seeds of different kinds can share one
    // directory and one target.
    void add(std::uint8_t selector, std::span<const std::uint8_t> bytes)
    {
        Bytes seed{selector};
        seed.insert(seed.end(), bytes.begin(), bytes.end());
        add(seed);
    }
    void add(const Bytes& seed)
    {
        std::ofstream out(m_directory / (m_prefix + "-" + std::to_string(m_count++)), std::ios::binary);
        out.write(reinterpret_cast<const char*>(seed.data()), std::streamsize(seed.size()));
    }

private:
    fs::path m_directory;
    std::string m_prefix;
    std::size_t m_count = 0;
};

// Appends the low width bytes, lowest first, and drops the rest: 0x12345 with width 2 becomes 45
// 23.
void appendLittle(Bytes& out, std::uint64_t value, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i)
        out.push_back(std::uint8_t(value >> (8 * i)));
}

// Record bytes as they are on disk, before the fixups are applied.
Bytes diskRecord(NTFSVolume& volume, std::uint64_t number)
{
    // The offset counts along the MFT's own stream, not the disk: record 5 of 1024 bytes starts at
    // 5120. Going through the runs keeps this right when the MFT is fragmented.
    return volume.records().readRuns(volume.mftRuns(), number * std::uint64_t(volume.mftRecordSize()),
                                     std::size_t(volume.mftRecordSize()));
}

// Looks at no more than the first 128 records and skips those whose fixups fail or that are not in
// use. Other errors are not caught here: an NTFSError from a later read ends the whole run through
// main.
void parserSeeds(NTFSVolume& volume, SeedWriter& seeds)
{
    std::uint64_t records = std::min<std::uint64_t>(volume.mftRecordCount(), 128);
    for (std::uint64_t number = 0; number < records; ++number) {
        Bytes disk = diskRecord(volume, number);
        // Both forms are kept, because applyFixups changes the bytes in place and the seeds need
        // the record with and without its fixups.
        Bytes plain = disk;
        try {
            applyFixups(plain, "FILE");
        } catch (const NTFSError&) {
            continue;
        }
        if (!(ByteView(plain).u16(RecordField::flags) & recordInUse))
            continue;
        seeds.add(0, disk);
        seeds.add(1, plain);
        // Every fourth record is also stored under selector 5, which keeps that group smaller.
        if (number % 4 == 0)
            seeds.add(5, disk);
        for (const RawAttr& attribute : rawAttributes(plain).attributes) {
            std::span<const std::uint8_t> bytes(plain.data() + attribute.offset, std::size_t(attribute.length));
            seeds.add(2, bytes);
            if (attribute.nonResident) {
                std::size_t runs = ByteView(bytes).u16(AttrField::runsOffset);
                Bytes seed;
                // Two bytes of the start VCN, then the run list up to the attribute's end. Higher
                // bits of the VCN are dropped.
                appendLittle(seed, ByteView(bytes).u64(AttrField::startVCN), 2);
                // An offset beyond the attribute is cut to its length, so a damaged attribute
                // gives an empty run list instead of a read past the end.
                seed.insert(seed.end(), bytes.begin() + std::ptrdiff_t(std::min(runs, bytes.size())), bytes.end());
                seeds.add(3, seed);
            } else if (attribute.type == AttrType::indexRoot) {
                ByteView value(bytes.subspan(ByteView(bytes).u16(AttrField::valueOffset)));
                std::size_t header = IndexRoot::nodeAt;
                Bytes seed;
                // The node header counts its offsets from itself, while the seed holds the whole
                // value. Adding the header's position makes them count from the value's start: a
                // header at 16 with its first entry at 16 gives 32.
                appendLittle(seed, header + value.u32(header + IndexNodeHeader::firstEntryAt), 2);
                appendLittle(seed, header + value.u32(header + IndexNodeHeader::entriesEndAt), 2);
                seed.insert(seed.end(), value.span().begin(), value.span().end());
                seeds.add(4, seed);
            }
        }
        MFTRecord parsed = volume.readRecord(number);
        for (const Attribute& attribute : parsed.attributes)
            if (attribute.type == AttrType::attributeList) {
                // This loop must come before the next one, which moves the parsed record away.
                std::optional<AttrStream> list = volume.stream({attribute}, AttrType::attributeList, attribute.name);
                seeds.add(14, volume.read(*list, 0));
            }
        for (const Attribute& attribute : volume.allAttributes(std::move(parsed))) {
            // A run without an LCN is sparse and has no place on disk to read from. Only the first
            // index block of the first run is taken.
            if (attribute.type == AttrType::indexAllocation && !attribute.runs.empty() && attribute.runs[0].lcn) {
                Bytes block = volume.device().read(*attribute.runs[0].lcn * std::uint64_t(volume.clusterSize()),
                                                   volume.indexRecordSize());
                seeds.add(7, block);
            }
            // The first unit of a compressed stream as it is stored, for the LZNT1 decoder.
            if (attribute.isCompressed() && !attribute.isResident() && attribute.startVCN == 0 && !attribute.runs.empty()
                && attribute.runs[0].lcn) {
                // The unit is the cluster size shifted by the attribute's exponent: clusters of
                // 4096 bytes and an exponent of 4 give 65536 bytes.
                std::size_t unitBytes = std::size_t(volume.clusterSize()) << attribute.compressionUnit;
                // A compressed unit fills fewer clusters than it stands for, and the first run
                // shows how many: a run of 5 clusters of 4096 bytes gives 20480 bytes to read, not
                // 65536.
                std::size_t storedBytes = std::min<std::size_t>(unitBytes, attribute.runs[0].length
                                                                               * std::size_t(volume.clusterSize()));
                // The unit's size in LZNT1 chunks, less one so that up to 256 chunks fit the byte:
                // 65536 bytes are 16 chunks of 4096 and are stored as 15.
                Bytes seed{std::uint8_t(unitBytes / Lznt1::chunkBytes - 1)};
                Bytes stored = volume.device().read(*attribute.runs[0].lcn * std::uint64_t(volume.clusterSize()),
                                                    storedBytes);
                seed.insert(seed.end(), stored.begin(), stored.end());
                seeds.add(13, seed);
            }
        }
    }
    Bytes names;
    appendLittle(names, 48, 1);
    // Widens each byte to 16 bits without decoding UTF-8, so the umlaut becomes the two units C3
    // and A4. The cast to an unsigned byte matters: a signed char would put FF into the upper
    // half.
    for (char c : std::string("ab\xC3\xA4z$MFT.datei"))
        appendLittle(names, std::uint8_t(c), 2);
    seeds.add(6, names);
    // A plain path, one with a decomposed umlaut, dot segments and empty parts, and one with a
    // character outside the BMP beside characters that Windows forbids in names.
    for (std::string_view path : {"/Ordner/Datei mit langem Namen 1.txt", "a\xCC\x88/./../b//", "\xF0\x9F\x98\x80:*?"})
        seeds.add(8, std::span(reinterpret_cast<const std::uint8_t*>(path.data()), path.size()));
    Bytes units;
    // The emoji gives a valid surrogate pair; the lone 0xD800 at the end is a high surrogate
    // without its partner, which is not valid UTF-16.
    for (char16_t unit : std::u16string(u"Gr\u00FC\u00DFe \U0001F600") + char16_t(0xD800))
        appendLittle(units, unit, 2);
    seeds.add(9, units);
    Bytes time;
    appendLittle(time, 0x01D9A3B2C4D5E6F7, 8);
    seeds.add(10, time);
    Bytes runs{0, 0};
    // Each run takes nine bytes, four for the length and five for the LCN. The second run lies
    // before the first on disk, so the LCNs do not only rise.
    for (auto [length, lcn] : {std::pair<std::uint64_t, std::uint64_t>{16, 8}, {3, 1}}) {
        appendLittle(runs, length, 4);
        appendLittle(runs, lcn, 5);
    }
    seeds.add(11, runs);
    // One relative and one absolute target, since a link may hold either.
    for (std::string_view target : {"../lib/x86_64-linux-gnu/libz.so.1", "/usr/lib/os-release"}) {
        Bytes link{2};
        Bytes value = symbolicLinkPoint(target).encode();
        link.insert(link.end(), value.begin(), value.end());
        seeds.add(12, link);
    }
}

// Each piece of the base volume's metadata laid over it unchanged: the
// mutations then change real structures a few bytes at a time.
void backgroundSeeds(SeedWriter& seeds)
{
    const WriteBase& base = writeBase();
    // Must stay below 65536, because each seed stores its length in two bytes. A region of 20000
    // bytes is cut into 8192, 8192 and 3616.
    constexpr std::uint64_t pieceBytes = 8192;
    // The marker byte alone, with no piece after it, stands for the base volume without changes.
    seeds.add(Bytes{SparseDevice::overBackground});
    for (const MetadataRegion& region : base.regions)
        for (std::uint64_t at = 0; at < region.length; at += pieceBytes) {
            std::uint64_t length = std::min(pieceBytes, region.length - at);
            Bytes seed{SparseDevice::overBackground};
            // The offset counts from the image's start, not the region's, and has four bytes, so
            // the base image must stay under 4 GiB.
            appendLittle(seed, region.offset + at, 4);
            appendLittle(seed, length, 2);
            auto first = base.image.begin() + std::ptrdiff_t(region.offset + at);
            seed.insert(seed.end(), first, first + std::ptrdiff_t(length));
            seeds.add(seed);
        }
}

void writeSeeds(SeedWriter& seeds)
{
    seeds.add(Bytes{});          // no patch, every operation
    // The leading 0 is the patch count, so the rest are operations as in fuzz_writes. The four
    // codes ending in E ask for 32 files in the directory before the removals.
    seeds.add(Bytes{0, 0x00, 0x32, 0x13, 0x05, 0x1A, 0x0E, 0x0E, 0x0E, 0x2E, 0x66, 0x07, 0xF0});
    // One patch into each kind of region, with and without fixups; each
    // patches the byte it finds there with a nearby value.
    for (std::uint8_t region = 0; region < 6; ++region)
        for (std::uint8_t unprotected : {0, 0x80}) {
            Bytes seed{1, std::uint8_t(region | unprotected)};
            // For units of 1024 bytes, each region is hit one unit further on and 24 bytes deeper:
            // region 1 at 1064 is byte 40 of its second unit, region 2 at 2112 is byte 64 of its
            // third. No operation bytes follow, so fuzz_writes runs its built-in series.
            appendLittle(seed, 0x10 + region * 0x418, 3);
            seed.push_back(2);
            seed.push_back(0x01);
            seed.push_back(0x00);
            seeds.add(seed);
        }
}
} // namespace

// Returns 2 for wrong arguments and 1 when the engine throws on the image; seeds written before
// the error stay in place.
int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--base") {
        const Bytes& image = writeBase().image;
        std::ofstream(argv[2], std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        return 0;
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_fuzz_seeds IMAGE OUTDIR PREFIX | --base FILE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration. A file that
    // cannot be read leaves the image empty.
    Bytes image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::path out = argv[2];
    std::string prefix = argv[3];
    try {
        auto device = std::make_shared<MemoryDevice>(image, false);
        NTFSVolume volume(device);
        // The journal's pages say nothing to a reader; leaving them out keeps the seed small.
        Bytes trimmed = image;
        for (const Run& run : volume.dataStream(SystemRecord::logFile).runs)
            if (run.lcn) {
                std::uint64_t from = *run.lcn * std::uint64_t(volume.clusterSize());
                std::uint64_t count = run.length * std::uint64_t(volume.clusterSize());
                // Blanks only runs that lie wholly inside the image, as a cut-off image may have
                // runs past its end.
                if (from + count <= trimmed.size())
                    std::fill_n(trimmed.begin() + std::ptrdiff_t(from), count, 0);
            }
        SeedWriter volumeSeeds(out / "fuzz_volume", prefix);
        volumeSeeds.add(SparseDevice::encode(trimmed, 64));
        SeedWriter parserSeedWriter(out / "fuzz_parsers", prefix);
        parserSeeds(volume, parserSeedWriter);
        // Image seeds go into the same directory and were written just above, so it is never empty
        // here; the first base seed's name tells whether the set exists.
        if (!fs::exists(out / "fuzz_volume" / "base-0")) {
            SeedWriter baseSeeds(out / "fuzz_volume", "base");
            backgroundSeeds(baseSeeds);
        }
        // The write seeds do not depend on the image: one set is enough.
        if (!fs::exists(out / "fuzz_writes") || fs::is_empty(out / "fuzz_writes")) {
            SeedWriter writeSeedWriter(out / "fuzz_writes", prefix);
            writeSeeds(writeSeedWriter);
        }
    } catch (const NTFSError& error) {
        std::fprintf(stderr, "make_fuzz_seeds: %s: %s\n", argv[1], error.what());
        return 1;
    }
    return 0;
}
