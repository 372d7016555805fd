// Replays one fixed workload through the engine and prints every device write
// in order (position, length, FNV-1a hash of the bytes), then one digest line
// over all of them. The volume is formatted in memory by our own formatter with
// a fixed serial number and clock, and the engine runs with the same clock, so
// two runs of the same engine print the same lines: a restructuring that keeps
// the digest keeps every byte the engine writes and the order it writes them.
//
//     write-order-replay [--quiet]
//
// --quiet prints the digest line only (see bench/README.md for how to compare). Exits non-zero when an operation fails
// that the workload expects to succeed, or succeeds where it expects a refusal.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extension/device/BlockDevice.h"
#include "extension/device/Clock.h"
#include "extension/device/NTFSError.h"
#include "extension/format/NTFSFormatter.h"
#include "extension/format/SerialSource.h"
#include "extension/ntfs/NTFSVolume.h"
using namespace brelvaro::format;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
constexpr std::uint64_t volumeBytes = 256ull * 1024 * 1024;
constexpr std::uint64_t fnvOffset = 0xcbf29ce484222325ull;
constexpr std::uint64_t fnvPrime = 0x100000001b3ull;

// Takes the running hash and returns the new one, so calls can be chained; start with fnvOffset.
// The multiplication wraps modulo 2^64 by design, and an empty span returns the hash unchanged.
std::uint64_t fnv(std::uint64_t hash, std::span<const std::uint8_t> bytes)
{
    for (std::uint8_t byte : bytes)
        hash = (hash ^ byte) * fnvPrime;
    return hash;
}

// Feeds the number in as eight bytes, lowest first, taken by shifts, so the result does not depend
// on the host's byte order. 4096 goes in as 00 10 and six zero bytes. The fixed width keeps
// neighbouring numbers from running into each other.
std::uint64_t fnvNumber(std::uint64_t hash, std::uint64_t number)
{
    std::uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = std::uint8_t(number >> (8 * i));
    return fnv(hash, bytes);
}

class FixedClock : public Clock {
public:
    Date now() const override { return dateFromUnixSeconds(1767225600.5); } // 2026-01-01 00:00:00.5 UTC
};

class FixedSerials : public SerialSource {
public:
    std::uint64_t nextSerial() override { return 0x1234abcd5678ef90ull; }
};

// The volume in memory; every write is printed and folded into the digest.
class ReplayDevice : public BlockDevice {
public:
    ReplayDevice() : m_bytes(volumeBytes) {}
    void readInto(std::uint64_t position, std::span<std::uint8_t> out) override
    {
        // The length is compared with the space left instead of adding it to position, since that
        // sum could wrap around. The first test keeps the subtraction from going below zero. A
        // zero-length read exactly at the end passes.
        if (position > m_bytes.size() || out.size() > m_bytes.size() - position)
            throw NTFSError::io("Lesen über das Ende des Laufwerks hinaus");
        std::memcpy(out.data(), m_bytes.data() + position, out.size());
    }
    void write(std::span<const std::uint8_t> data, std::uint64_t position) override
    {
        // Checked before anything is copied or counted, so a write out of range leaves the image,
        // the digest and the counter as they were.
        if (position > m_bytes.size() || data.size() > m_bytes.size() - position)
            throw NTFSError::io("Schreiben über das Ende des Laufwerks hinaus");
        std::memcpy(m_bytes.data() + position, data.data(), data.size());
        const std::uint64_t hash = fnv(fnvOffset, data);
        // Each write continues from the previous digest, so swapping two writes changes the result
        // even when the final image is the same. This happens in quiet mode too; quiet only drops
        // the printed line.
        digest = fnvNumber(fnvNumber(fnvNumber(digest, position), data.size()), hash);
        ++writes;
        if (!quiet)
            std::printf("write %llu %zu %016llx\n", static_cast<unsigned long long>(position), data.size(),
                        static_cast<unsigned long long>(hash));
    }
    bool isWritable() const override { return true; }

    bool quiet = false;
    std::uint64_t digest = fnvOffset;
    std::uint64_t writes = 0;

private:
    Bytes m_bytes;
};

// Leaves through std::exit, so the locals of main are not destroyed and no digest line appears
// after a failure.
[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "write-order-replay: %s\n", what.c_str());
    std::exit(1);
}

// Deterministic pseudo-random numbers (a 64-bit LCG), so the workload needs no seed from outside.
class Sequence {
public:
    // The result lies in 0 to below - 1, and below must not be zero. The top 31 bits are used
    // because the low bits of such a generator repeat after short periods. Every call advances the
    // state, so adding, dropping or moving a single draw changes all later names, choices and
    // contents, and with them the digest.
    std::uint64_t next(std::uint64_t below)
    {
        m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
        return (m_state >> 33) % below;
    }

private:
    std::uint64_t m_state = 19;
};

// Names of 1 to 200 characters, some with letters outside ASCII; unique by their number.
std::string nameFor(std::size_t number, Sequence& sequence)
{
    static const char* const pieces[] = {"a", "B", "c", "Ä", "ö", "ß", "x", "Y", "-", "_", "7", "é", " "};
    std::string name("n");
    name += std::to_string(number);
    // Measured in bytes, as size() counts them: a two-byte letter such as Ä can push the name one
    // byte past the drawn length. The number is kept whole even if the length is smaller, so
    // number 12 with length 1 gives "n12".
    const std::size_t length = 1 + sequence.next(200);
    while (name.size() < length)
        name += pieces[sequence.next(sizeof pieces / sizeof pieces[0])];
    return name.back() == ' ' ? name + "z" : name;
}

// At most count bytes of name, cut between characters, without a trailing space.
std::string prefix(const std::string& name, std::size_t count)
{
    std::size_t end = std::min(count, name.size());
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to the start of
    // that character. For "nÄ" (6E C3 84) and count 2, the byte at 2 is 84, end drops to 1 and "n"
    // remains. A cut at the full length needs no check and reads nothing past the end.
    while (end > 0 && end < name.size() && (std::uint8_t(name[end]) & 0xC0) == 0x80)
        --end;
    // This can leave an empty string, as can a count of 0, so callers put their own text in front.
    while (end > 0 && name[end - 1] == ' ')
        --end;
    return name.substr(0, end);
}

// One directory entry the workload knows of. A record of 0 marks an entry that is gone; 0 is the
// $MFT's own record, so it never belongs to a created file. After hardLinks several entries can
// share one record.
struct Name {
    std::uint64_t directory = 0;
    std::string name;
    std::uint64_t record = 0;
    bool isDirectory = false;
};

// Drives the engine through a fixed series of phases and keeps its own list of the names it
// expects to exist. Each phase picks its targets from that list and updates it after the engine
// call, so list and volume must stay in step, or a later phase fails on a name that is not there.
// All choices come from the one m_sequence, which makes the order of phases and of draws part of
// the workload.
class Workload {
public:
    Workload(NTFSVolume& volume, ReplayDevice& device) : m_volume(volume), m_device(device) {}

    void run()
    {
        std::uint64_t alpha = m_volume.create(NTFSVolume::rootRecord, "Alpha", true).record;
        std::uint64_t beta = m_volume.create(NTFSVolume::rootRecord, "Beta", true).record;
        m_directories = {NTFSVolume::rootRecord, alpha, beta};
        createNames(3000);
        // Must come before the phases that rename and remove: here every listed entry still has
        // its name on the volume.
        refuseDuplicates(60);
        writeBlocks(200);
        growAndShrink(60);
        renameAcross(alpha, beta, 1000);
        namedStreams(40);
        setTimes(80);
        hardLinks(100);
        removeAndUnlink(300, 50);
        lagThenFlush(100);
        refuseProtected();
        // Brings out whatever is still pending, so that it counts in the digest.
        m_volume.flush();
    }

private:
    void note(const std::string& line)
    {
        if (!m_device.quiet)
            std::printf("%s\n", line.c_str());
    }

    // The operation has to throw an NTFSError. Returning normally ends the program, and another
    // kind of exception passes through to main. The errno is only printed, but device writes made
    // before the refusal do enter the digest.
    template <typename Operation> void expectRefusal(const std::string& what, Operation operation)
    {
        try {
            operation();
        } catch (const NTFSError& error) {
            note("refused " + what + ": errno " + std::to_string(error.posixCode()));
            return;
        }
        fail("not refused: " + what);
    }

    void createNames(std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t directory = m_directories[m_sequence.next(m_directories.size())];
            // Every tenth entry, starting with number 3, is a directory: 300 of 3000.
            const bool isDirectory = i % 10 == 3;
            std::string name = nameFor(i, m_sequence);
            const std::uint64_t record = m_volume.create(directory, name, isDirectory).record;
            m_names.push_back({directory, name, record, isDirectory});
            // The three starting directories and the first 37 created here receive entries. Those
            // created later stay empty, which gives removeAndUnlink directories it can remove.
            if (isDirectory && m_directories.size() < 40)
                m_directories.push_back(record);
        }
    }

    void refuseDuplicates(std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            const Name& existing = m_names[m_sequence.next(m_names.size())];
            std::string twin = existing.name;
            // Even rounds leave at the first character and try the exact name; odd rounds swap the
            // case of ASCII letters, so "n5aB" becomes "N5Ab" and must be refused as the same
            // name. Bytes of other letters stay as they are.
            for (char& c : twin) {
                if (i % 2 == 0)
                    break;
                if (c >= 'a' && c <= 'z')
                    c = char(c - 'a' + 'A');
                else if (c >= 'A' && c <= 'Z')
                    c = char(c - 'A' + 'a');
            }
            expectRefusal("create " + twin, [&] { m_volume.create(existing.directory, twin, false); });
        }
    }

    // Draws until it hits a file that still exists, so it would never return if none were left.
    // The reference points into m_names and is void after a push_back there; callers must finish
    // with it first.
    Name& someFile()
    {
        for (;;) {
            Name& name = m_names[m_sequence.next(m_names.size())];
            if (!name.isDirectory && name.record != 0)
                return name;
        }
    }

    Bytes pattern(std::size_t size)
    {
        Bytes bytes(size);
        const std::uint8_t start = std::uint8_t(m_sequence.next(256));
        // The term i >> 9 makes 512-byte sectors differ. 512 * 31 is a multiple of 256, so without
        // it byte 512 would equal byte 0 and every sector would repeat; with it byte 512 is start
        // + 1. A sector written to the wrong place therefore shows up in the hash.
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = std::uint8_t(start + i * 31 + (i >> 9));
        return bytes;
    }

    void writeBlocks(std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            // Steps through the entries 0, 7, 14 up to 343, so 200 writes come back to the same 50
            // places four times each. Five of them, such as 63, are directories, and a random file
            // stands in for those.
            Name& file = m_names[(i % 50) * 7 % m_names.size()].isDirectory ? someFile()
                                                                              : m_names[(i % 50) * 7 % m_names.size()];
            // One of 16 block positions, up to 61440, often past the present end of the file, so
            // that writes leave gaps as well as overwrite.
            const std::uint64_t offset = m_sequence.next(16) * 4096;
            m_volume.write(file.record, offset, pattern(4096));
        }
    }

    void growAndShrink(std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            Name& file = someFile();
            // Takes turns between a size of at least 100 KiB, one below 600 bytes that may be 0, a
            // fixed 3000 bytes, and a write followed by a cut.
            switch (i % 4) {
            case 0: m_volume.setSize(file.record, 100 * 1024 + m_sequence.next(5000), false); break;
            case 1: m_volume.setSize(file.record, m_sequence.next(600), false); break;
            case 2: m_volume.setSize(file.record, 3000, true); break;
            default:
                // Writing 12000 bytes first ensures that the cut to 10 is a real shrink and leaves
                // space for trimAllocation to deal with.
                m_volume.write(file.record, 0, pattern(12000));
                m_volume.setSize(file.record, 10, false);
                m_volume.trimAllocation(file.record);
                break;
            }
        }
    }

    void renameAcross(std::uint64_t alpha, std::uint64_t beta, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            Name& from = someFile();
            const std::uint64_t to = i % 2 ? alpha : beta;
            // Of every ten rounds, number 9 replaces an existing file, number 4 expects a refusal,
            // and the other eight are plain renames into Alpha or Beta.
            if (i % 10 == 9) {
                // Over an existing file's name.
                Name& target = someFile();
                // No hard links exist yet in this phase, so equal records mean that the same entry
                // was drawn twice.
                if (target.record == from.record)
                    continue;
                // Alternates between the replacements: false for rounds 9 and 29, true for 19 and
                // 39. The callback hands this answer to the engine.
                const bool keepOpen = i % 20 == 19;
                std::optional<NTFSVolume::Replacement> replaced
                    = m_volume.rename(from.directory, from.name, target.directory, target.name,
                                      NTFSVolume::ExistingName::replace, [&](FileReference) { return keepOpen; });
                // A replaced file that was kept open has lost its name but still has its record,
                // which is given up here, as when the last user closes it.
                if (replaced && replaced->outcome == NTFSVolume::Replacement::Outcome::keptOpen)
                    m_volume.releaseUnlinked(replaced->file.record);
                // Has to be copied before forget, which clears the target's name.
                from.directory = target.directory;
                from.name = target.name;
                forget(target);
                continue;
            }
            if (i % 10 == 4) {
                Name& target = someFile();
                // Without ExistingName::replace the taken name must be refused, so neither entry
                // changes.
                if (target.record != from.record)
                    expectRefusal("rename onto " + target.name, [&] {
                        m_volume.rename(from.directory, from.name, target.directory, target.name);
                    });
                continue;
            }
            std::string newName("r");
            // The round number closed by a dash keeps these names apart from each other, and the
            // leading r from those of nameFor: "r12-n7aB" for example.
            newName += std::to_string(i);
            newName += '-';
            newName += prefix(from.name, m_sequence.next(60));
            m_volume.rename(from.directory, from.name, to, newName);
            from.directory = to;
            from.name = newName;
        }
    }

    // The record of target went with the rename that replaced it, unless another name keeps it.
    void forget(Name& target)
    {
        const std::uint64_t record = target.record;
        // The entry is retired in place instead of erased, so that other references into m_names
        // stay valid.
        target.record = 0;
        target.name.clear();
        for (Name& other : m_names)
            if (other.record == record && !other.name.empty())
                return;
    }

    void namedStreams(std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            Name& file = someFile();
            m_volume.setStream(file.record, "Kommentar", pattern(20 + m_sequence.next(3000)));
            // Writes the same stream again with 5000 bytes over the first content of 20 to 3019
            // bytes. Rounds divisible by 12 go through all three calls, the last with no content
            // given.
            if (i % 3 == 0)
                m_volume.setStream(file.record, "Kommentar", pattern(5000));
            if (i % 4 == 0)
                m_volume.setStream(file.record, "Kommentar", std::nullopt);
        }
    }

    void setTimes(std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            // Drawn directly and not through someFile, so directories get new times too; retired
            // entries are skipped.
            Name& file = m_names[m_sequence.next(m_names.size())];
            if (file.record == 0)
                continue;
            // Steps of an hour and a quarter second give the times a fractional part: round 2 is
            // 1000007200.5. Quarters are exact in a double, so no rounding enters.
            const Date date = dateFromUnixSeconds(1000000000.0 + double(i) * 3600.25);
            // The first time is left out in every third round and the last in every even one, so
            // all four combinations occur; round 0 leaves out both.
            m_volume.setTimes(file.record, i % 3 ? std::optional<Date>(date) : std::nullopt, date,
                              i % 2 ? std::optional<Date>(date) : std::nullopt);
        }
    }

    void hardLinks(std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            Name& file = someFile();
            const std::uint64_t directory = m_directories[m_sequence.next(m_directories.size())];
            std::string name = "link" + std::to_string(i) + "-" + prefix(file.name, 40);
            m_volume.link(file.record, directory, name);
            // Listed as an entry of its own with the same record, so later phases can reach the
            // file by either name and remove one without the other.
            m_names.push_back({directory, name, file.record, false});
        }
    }

    void removeAndUnlink(std::size_t removes, std::size_t unlinks)
    {
        for (std::size_t i = 0; i < removes + unlinks; ++i) {
            Name& file = someFile();
            if (i < removes) {
                m_volume.remove(file.directory, file.name);
            } else if (m_volume.unlink(file.directory, file.name)) {
                if (i % 2) {
                    m_volume.releaseUnlinked(file.record);
                } else {
                    // Found again without names, as after a crash: it gets one back.
                    std::string name("wieder");
                    name += std::to_string(i);
                    const std::uint64_t record = file.record;
                    // The entry is cleared before the push_back, which may move the vector's
                    // storage and leave file dangling. The continue skips the clearing below for
                    // the same reason.
                    file.record = 0;
                    file.name.clear();
                    m_volume.adoptUnlisted(record, NTFSVolume::rootRecord, name);
                    m_names.push_back({NTFSVolume::rootRecord, name, record, false});
                    continue;
                }
            }
            file.record = 0;
            file.name.clear();
        }
        // An empty directory replaces another; then empty directories go.
        const std::uint64_t first = m_volume.create(NTFSVolume::rootRecord, "Leer eins", true).record;
        m_volume.create(NTFSVolume::rootRecord, "Leer zwei", true);
        const Name& file = someFile();
        expectRefusal("file over directory", [&] {
            m_volume.rename(file.directory, file.name, NTFSVolume::rootRecord, "Leer zwei",
                            NTFSVolume::ExistingName::replace);
        });
        // The record in first now goes by the name "Leer zwei" and is still valid for the link
        // attempt. Neither directory is in m_names, so the loop below does not touch them.
        m_volume.rename(NTFSVolume::rootRecord, "Leer eins", NTFSVolume::rootRecord, "Leer zwei",
                        NTFSVolume::ExistingName::replace);
        expectRefusal("link a directory", [&] { m_volume.link(first, NTFSVolume::rootRecord, "Leer drei"); });
        std::size_t removed = 0;
        // Goes in creation order and therefore meets the filled directories first. Their notEmpty
        // errors are expected and passed over, any other error ends the run, and after 20 removals
        // the rest are left alone.
        for (Name& directory : m_names)
            if (directory.isDirectory && directory.record != 0 && removed < 20) {
                try {
                    m_volume.remove(directory.directory, directory.name);
                    directory.record = 0;
                    ++removed;
                } catch (const NTFSError& error) {
                    if (error.kind() != NTFSError::Kind::notEmpty)
                        throw;
                }
            }
    }

    void lagThenFlush(std::size_t count)
    {
        m_volume.letEntriesLag(true);
        for (std::size_t i = 0; i < count; ++i) {
            Name& file = someFile();
            // 700 bytes from a sector boundary cover one whole sector and 188 bytes of the next,
            // so each write ends inside a sector.
            m_volume.write(file.record, m_sequence.next(8) * 512, pattern(700));
        }
        // Flushed while lagging is still on, so that the entries held back by these writes are
        // brought up to date by the flush itself.
        m_volume.flush();
        m_volume.letEntriesLag(false);
    }

    void refuseProtected()
    {
        expectRefusal("remove $MFT", [&] { m_volume.remove(NTFSVolume::rootRecord, "$MFT"); });
        expectRefusal("rename $Bitmap",
                      [&] { m_volume.rename(NTFSVolume::rootRecord, "$Bitmap", NTFSVolume::rootRecord, "Bild"); });
        // Record 7 is $Boot, addressed by number because write takes a record and not a name.
        expectRefusal("write $Boot", [&] { m_volume.write(7, 0, pattern(16)); });
    }

    NTFSVolume& m_volume;
    ReplayDevice& m_device;
    Sequence m_sequence;
    std::vector<std::uint64_t> m_directories;
    // Entries are appended or retired but never erased, so positions stay stable, though
    // references do not survive an append.
    std::vector<Name> m_names;
};
} // namespace

int main(int argc, char** argv)
{
    auto device = std::make_shared<ReplayDevice>();
    // Only the first argument is looked at, and anything other than --quiet prints every line. It
    // is set before formatting, whose writes count in the digest too.
    device->quiet = argc > 1 && std::string_view(argv[1]) == "--quiet";
    const FixedClock clock;
    FixedSerials serials;
    try {
        // The device needs a file system before a volume can be opened on it. Clock and serials
        // are fixed here because both would otherwise differ from run to run.
        NTFSFormatter::format(*device, volumeBytes, 512, "Replay", 0, serials, clock);
        NTFSVolume volume(device, clock);
        volume.prepareForWriting();
        Workload(volume, *device).run();
    } catch (const NTFSError& error) {
        fail(error.description() + " (" + error.text() + ")");
    } catch (const std::exception& error) {
        fail(error.what());
    }
    // The volume has gone out of scope by now, so writes made while closing it would be included
    // as well.
    std::printf("digest %016llx over %llu writes\n", static_cast<unsigned long long>(device->digest),
                static_cast<unsigned long long>(device->writes));
    return 0;
}
