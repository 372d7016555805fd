// Damages the metadata of a small filled volume, runs a short series of
// writes on it and checks it. Only NTFSError may come out of the engine.
//
// Input: u8 patchCount, then patchCount patches
//   u8 selector   region = (selector & 0x7F) % regions; bit 7: patch the
//                 record or block with its fixups removed, then protect it again
//   u24 offset    into the region, modulo its length
//   u8 length     bytes that follow, cut at the region's (or unit's) end
// and then operation bytes (low nibble the operation, high nibble its
// argument, some of which ask for sizes and offsets far past the volume);
// without any, every operation runs once.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "extension/check/CheckResult.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/Fixups.h"
#include "extension/ntfs/NTFSVolume.h"
#include "tests/fuzz/WriteBase.h"
#include "tests/support/MemoryDevice.h"
using namespace brelvaro::check;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
// Each input gets its own copy of the base image, which is patched while it is still plain bytes
// and only then opened, so the engine already meets the damage on opening. Input is read once from
// front to back: the patches first, and what remains are the operations. Session carries state
// from one operation to the next: several act on the record that the last successful create or
// find left in current, and do nothing while there is none. An NTFSError while opening ends the
// input, but later it ends just the one operation, so the following ones and the final check run
// on whatever it left behind.
const WriteBase& base()
{
    return writeBase();
}

// A cursor over the fuzzer's bytes that never runs past their end: m_at stays at or below the
// size, so any input, however short, can be read as patches and operations.
class Input {
public:
    explicit Input(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    bool empty() const { return m_at >= m_bytes.size(); }
    // Little-endian. When the input ends early the missing high bytes count as zero: take(3) on
    // the last two bytes 34 12 gives 0x1234.
    std::uint64_t take(std::size_t width)
    {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width && !empty(); ++i)
            value |= std::uint64_t(m_bytes[m_at++]) << (8 * i);
        return value;
    }
    std::span<const std::uint8_t> takeBytes(std::size_t count)
    {
        // A length larger than what is left is cut to the remainder, which also lets rest() ask
        // for the full size from any position.
        count = std::min(count, m_bytes.size() - std::min(m_at, m_bytes.size()));
        std::span<const std::uint8_t> taken = m_bytes.subspan(m_at, count);
        m_at += count;
        return taken;
    }
    std::span<const std::uint8_t> rest() { return takeBytes(m_bytes.size()); }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_at = 0;
};

// Overwrites bytes inside one region and never grows the image. The region must not be empty,
// since the offset is taken modulo its length.
void patch(Bytes& image, const MetadataRegion& region, bool unprotected, std::uint64_t offset,
           std::span<const std::uint8_t> bytes)
{
    offset %= region.length;
    if (!unprotected || region.unitBytes == 0) {
        std::size_t count = std::min<std::uint64_t>(bytes.size(), region.length - offset);
        std::copy_n(bytes.begin(), count, image.begin() + std::ptrdiff_t(region.offset + offset));
        return;
    }
    // Rounds down to the start of the unit that holds the offset. With units of 1024 bytes, offset
    // 2500 lies in the unit at 2048 of the region, and within below becomes 452.
    std::uint64_t unitStart = region.offset + offset / region.unitBytes * region.unitBytes;
    std::uint64_t unitLength = std::min(region.unitBytes, region.offset + region.length - unitStart);
    auto first = image.begin() + std::ptrdiff_t(unitStart);
    // The work is done on a copy, so a unit whose fixups do not apply leaves the image as it was.
    Bytes unit(first, first + std::ptrdiff_t(unitLength));
    try {
        applyFixups(unit, region.signature);
    } catch (const NTFSError&) {
        return; // damaged by an earlier patch already
    }
    std::uint64_t within = region.offset + offset - unitStart;
    std::size_t count = std::min<std::uint64_t>(bytes.size(), unitLength - within);
    std::copy_n(bytes.begin(), count, unit.begin() + std::ptrdiff_t(within));
    // Puts fixups back over the changed content. Otherwise the engine would turn the unit away for
    // its fixups and not get to the altered fields.
    protectFixups(unit);
    std::copy(unit.begin(), unit.end(), first);
}

// What operations of one input share. It refers to the volume without owning it, so the volume
// must outlive it. Nothing clears current when a file is removed, so later operations may address
// a record that is no longer in use.
struct Session {
    NTFSVolume& volume;
    std::uint64_t directory;
    std::optional<std::uint64_t> current;
    // Counts up before the call that uses the name, so a name is not used again even when that
    // call throws.
    std::size_t created = 0;
};

std::string newName(std::size_t i)
{
    return "neu" + std::to_string(i);
}

// Splits the code into operation and argument: 0x32 is operation 2 with argument 3 and writes 350
// bytes of value 0x32 at offset 300. An NTFSError passes through to the caller.
void operate(Session& s, std::uint8_t code)
{
    std::size_t argument = code >> 4;
    NTFSVolume& v = s.volume;
    std::uint64_t root = NTFSVolume::rootRecord;
    switch (code & 0x0F) {
    case 0: s.current = v.create(root, newName(s.created++), false).record; break;
    case 1: s.current = v.create(s.directory, newName(s.created++), argument % 2 == 1).record; break;
    case 2:
        if (s.current)
            v.write(*s.current, argument * 100, Bytes(200 + argument * 50, std::uint8_t(code)));
        break;
    case 3:
        // The last argument writes far out, where a host's offsets may go too.
        if (s.current)
            v.write(*s.current, argument == 15 ? std::uint64_t(1) << 44 : argument * 4096, Bytes(9000, 0xA5));
        break;
    case 4:
        if (s.current)
            v.setSize(*s.current, argument * 1500, argument % 3 == 0);
        break;
    case 5:
        v.rename(root, baseFileName(argument % rootFiles), s.directory, newName(s.created++));
        break;
    // Operation 11 computes its name the same way, so 0x36 and 0x3B mean the same file: one
    // removes it, the other makes it current.
    case 6: v.remove(s.directory, baseFileName(argument * 6 % dirFiles)); break;
    case 7: v.remove(root, baseFileName(argument % rootFiles)); break;
    case 8:
        // Arguments 0 to 11 set one of three streams to argument * 90 zero bytes, 12 to 15 pass no
        // value: 0x58 gives s2 450 bytes.
        if (s.current)
            v.setStream(*s.current, "s" + std::to_string(argument % 3),
                        argument < 12 ? std::optional<Bytes>(Bytes(argument * 90)) : std::nullopt);
        break;
    case 9:
        if (s.current)
            v.trimAllocation(*s.current);
        break;
    case 10:
        v.rename(s.directory, baseFileName(argument * 5 % dirFiles), s.directory, newName(s.created++));
        break;
    case 11:
        if (std::optional<DirEntry> entry = v.find(s.directory, baseFileName(argument * 6 % dirFiles)))
            s.current = entry->recordNumber;
        break;
    case 12:
        if (s.current)
            v.setTimes(*s.current, std::nullopt, Date{}, std::nullopt);
        break;
    case 13: v.remove(root, "dir"); break;
    case 14:
        // Eight files at once, with up to 150 extra characters per name, so that the directory's
        // index has to grow quickly. If one create throws, the rest of the eight are dropped.
        for (std::size_t i = 0; i < 8; ++i)
            v.create(s.directory, newName(s.created++) + "-" + std::string(argument * 10, 'x'), false);
        break;
    default:
        // Arguments below 8 ask for 0 to 7 MiB, the others for 2^56 up to 2^63 bytes.
        if (s.current)
            v.setSize(*s.current, argument < 8 ? std::uint64_t(argument) << 20 : std::uint64_t(1) << (48 + argument),
                      false);
        break;
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    base();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const WriteBase& start = base();
    auto device = std::make_shared<MemoryDevice>(start.image);
    Input input(std::span<const std::uint8_t>(data, size));
    std::size_t patches = input.take(1);
    // The count may promise more patches than the input holds; the loop then ends with the bytes,
    // and no operations are left.
    for (std::size_t i = 0; i < patches && !input.empty(); ++i) {
        std::uint8_t selector = std::uint8_t(input.take(1));
        std::uint64_t offset = input.take(3);
        std::size_t length = input.take(1);
        const MetadataRegion& region = start.regions[(selector & 0x7F) % start.regions.size()];
        patch(device->bytes, region, selector & 0x80, offset, input.takeBytes(length));
    }
    std::span<const std::uint8_t> operations = input.rest();

    std::unique_ptr<NTFSVolume> volume;
    try {
        volume = std::make_unique<NTFSVolume>(device);
        volume->prepareForWriting();
    } catch (const NTFSError&) {
        return 0;
    }
    Session session{*volume, start.directory, std::nullopt};
    auto run = [&](std::uint8_t code) {
        try {
            operate(session, code);
        } catch (const NTFSError&) {
        }
    };
    // The first code creates a file, so the codes after it that need a current record have one.
    if (operations.empty())
        for (std::uint8_t code : {0x00, 0x32, 0x13, 0x54, 0x38, 0x35, 0x66, 0x07, 0x1A, 0x0E, 0x49, 0x3B, 0x0F})
            run(code);
    // At most 24 operations, which bounds the time one input can take; further bytes are ignored.
    for (std::size_t i = 0; i < operations.size() && i < 24; ++i)
        run(operations[i]);
    try {
        volume->check(false);
    } catch (const NTFSError&) {
    }
    return 0;
}
