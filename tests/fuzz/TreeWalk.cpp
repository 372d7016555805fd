/*
 * Drives the read side of a volume through as many of its paths as the limits allow. walkTree
 * keeps a stack of directories and a set of records already seen, lists each directory it takes
 * off the stack, and passes newly met records to readAllStreams. Volume calls run inside tolerant,
 * so one damaged structure does not keep the rest from being tried.
 */
#include "tests/fuzz/TreeWalk.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "extension/device/NTFSError.h"
#include "extension/ntfs/NTFSVolume.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
constexpr std::size_t pieceBytes = 64 * 1024;

// Swallows NTFSError alone, so another exception or a crash still reaches the fuzzer.
template <typename Step>
void tolerant(Step step)
{
    try {
        step();
    } catch (const NTFSError&) {
    }
}

void readStream(NTFSVolume& volume, const AttrStream& stream, const TreeWalkLimits& limits)
{
    std::uint64_t limit = std::min(stream.dataSize, limits.maxBytesPerStream);
    // At least one byte, so that the buffer is not empty for an empty stream.
    Bytes piece(std::size_t(std::min<std::uint64_t>(pieceBytes, std::max<std::uint64_t>(limit, 1))));
    for (std::uint64_t at = 0; at < limit;) {
        // A read that returns nothing ends the loop, which would otherwise stay at the same offset
        // for good.
        std::size_t got = volume.readInto(stream, at, piece);
        if (got == 0)
            break;
        at += got;
    }
    // The far end of a long stream too, where offsets are largest.
    if (stream.dataSize > limit)
        tolerant([&] { volume.read(stream, stream.dataSize - 512, 512); });
    // Starts where the initialized bytes end, the border between stored data and bytes that read
    // as zeros.
    tolerant([&] { volume.read(stream, stream.initializedSize, 16); });
}
} // namespace

void readAllStreams(NTFSVolume& volume, std::uint64_t record, const TreeWalkLimits& limits)
{
    // Guarded on its own, so that a record without a readable unnamed stream still has its named
    // ones read.
    tolerant([&] { readStream(volume, volume.dataStream(record), limits); });
    std::vector<std::string> names;
    // If this throws, names stays empty and the loop below does nothing.
    tolerant([&] { names = volume.streamNames(record); });
    for (const std::string& name : names)
        tolerant([&] {
            std::vector<Attribute> attributes = volume.allAttributes(volume.readRecord(record));
            std::optional<AttrStream> stream = volume.stream(attributes, AttrType::data, name);
            if (!stream)
                return;
            readStream(volume, *stream, limits);
            // The whole-stream read holds it all in memory; only for streams of plausible size.
            if (stream->dataSize <= limits.maxBytesPerStream)
                volume.readStream(record, name);
        });
}

void walkTree(NTFSVolume& volume, const TreeWalkLimits& limits)
{
    tolerant([&] { volume.volumeName(); });
    tolerant([&] { volume.freeBytes(); });
    std::set<std::uint64_t> visited{NTFSVolume::rootRecord};
    std::vector<std::pair<std::uint64_t, std::size_t>> pending{{NTFSVolume::rootRecord, 0}};
    // The record limit is tested between directories, so the entries of one large directory can
    // carry the count past it.
    while (!pending.empty() && visited.size() < limits.maxRecords) {
        std::uint64_t directory = pending.back().first;
        std::size_t depth = pending.back().second;
        pending.pop_back();
        tolerant([&] { volume.info(directory); });
        std::vector<DirEntry> entries;
        // Alternates the flag by depth, so that both ways of listing are used in one walk.
        tolerant([&] { entries = volume.list(directory, depth % 2 == 0); });
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const DirEntry& entry = entries[i];
            if (i < limits.lookupsPerDirectory) {
                // Only in the root is a slash and the name the entry's full path.
                if (depth == 0)
                    tolerant([&] { volume.lookup("/" + entry.name); });
                tolerant([&] { volume.find(directory, entry.name); });
            }
            // A record met again, through a second name or a loop in a damaged tree, is not read
            // or queued twice.
            if (!visited.insert(entry.recordNumber).second)
                continue;
            tolerant([&] { volume.info(entry.recordNumber); });
            readAllStreams(volume, entry.recordNumber, limits);
            // With maxDepth 12, directories at depths 0 to 11 are listed; deeper ones still have
            // their streams read.
            if (entry.isDirectory && depth + 1 < limits.maxDepth)
                pending.emplace_back(entry.recordNumber, depth + 1);
        }
    }
}
