/*
 * Applies a seeded random mix of file calls to real files and repeats each change in an in-memory
 * copy, against which later reads, mappings and sizes are compared. createFiles has to come first,
 * since runOne draws from m_files. runOne picks a file and a weighted operation; the operation
 * draws its ranges, notes itself, makes its calls and brings the shadow up to date. Reads and
 * writes share m_buffer as scratch space, and a mismatch or failed call leaves by throwing
 * VerificationFailure.
 */
#include "tests/fuse-workloads/RandomFileOperations.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brelvaro::workloads {

namespace {

constexpr std::size_t recentLimit = 16;
constexpr std::uint64_t residentBytes = 1024;   // below this a file's data may live in its record
// Also the spare room in m_buffer. maximumFileBytes must be no smaller than this, or the
// subtraction that moves a write back under the limit would wrap.
constexpr std::uint64_t largestWrite = 64 * 1024;
constexpr std::uint64_t largestHole = 1 << 20;

// How often each operation comes, out of the sum of the weights.
enum class Operation { writeData, truncate, reopen, reopenTruncating, synchronize, dropCache, read, readSecond, size, whole,
                       mapRead, mapWrite };
struct WeightedOperation {
    Operation operation;
    int weight;
};
// The weights add up to 973, so writeData comes in about 34 of 100 steps and reopenTruncating in
// about 1 of 162. Changing a weight or the order changes what a given seed does.
constexpr WeightedOperation operationWeights[] = {
    {Operation::writeData, 330}, {Operation::truncate, 50},    {Operation::reopen, 50},
    {Operation::reopenTruncating, 6}, {Operation::synchronize, 4},  {Operation::dropCache, 4},
    {Operation::read, 380},      {Operation::readSecond, 60},  {Operation::size, 60},
    {Operation::whole, 4},       {Operation::mapRead, 15},     {Operation::mapWrite, 10},
};

std::string range(std::uint64_t offset, std::uint64_t length)
{
    return std::to_string(offset) + "+" + std::to_string(length);
}

} // namespace

// The seed is taken from m_settings because the parameter is already moved from; this needs
// m_settings declared before m_random.
RandomFileOperations::RandomFileOperations(Settings settings)
    : m_settings(std::move(settings)), m_random(m_settings.seed)
{
    // compareWhole reads up to one byte more than the largest file, and no other read or write
    // exceeds largestWrite, so indexing from 0 stays inside.
    m_buffer.resize(m_settings.maximumFileBytes + largestWrite);
}

RandomFileOperations::~RandomFileOperations()
{
    for (File& file : m_files)
        if (file.descriptor >= 0)
            ::close(file.descriptor);
}

void RandomFileOperations::createFiles()
{
    for (int index = 0; index < m_settings.fileCount; ++index) {
        File file;
        file.path = m_settings.directory + "/file" + std::to_string(index);
        // O_TRUNC makes the file as empty as its new shadow, even when an earlier run left one of
        // that name.
        open(file, O_RDWR | O_CREAT | O_TRUNC);
        m_files.push_back(std::move(file));
    }
}

void RandomFileOperations::runOne()
{
    ++m_operationCount;
    File& file = m_files[std::size_t(uniform(0, m_files.size() - 1))];
    if (file.descriptor < 0)
        open(file, O_RDWR);
    int total = 0;
    for (const WeightedOperation& entry : operationWeights)
        total += entry.weight;
    int pick = int(uniform(0, std::uint64_t(total) - 1));
    Operation operation = operationWeights[0].operation;
    // Subtracts weights until the pick falls inside one: 400 becomes 70 after writeData and 20
    // after truncate, which is below 50, so reopen runs. The pick is below the total, so an entry
    // is found.
    for (const WeightedOperation& entry : operationWeights) {
        if (pick < entry.weight) {
            operation = entry.operation;
            break;
        }
        pick -= entry.weight;
    }
    switch (operation) {
    case Operation::writeData: writeSomewhere(file); break;
    case Operation::truncate: truncate(file); break;
    case Operation::reopen: reopen(file, false); break;
    case Operation::reopenTruncating: reopen(file, true); break;
    case Operation::synchronize: synchronize(file, false); break;
    case Operation::dropCache: synchronize(file, true); break;
    case Operation::read: readRange(file, false); break;
    case Operation::readSecond: readRange(file, true); break;
    case Operation::size: checkSize(file); break;
    case Operation::whole: compareWhole(file); break;
    case Operation::mapRead: mapRange(file, false); break;
    case Operation::mapWrite: mapRange(file, true); break;
    }
}

// Small writes where data may stay resident, writes across cluster
// boundaries, anywhere in or just past the data, appends, and writes far
// beyond the end that leave a hole.
void RandomFileOperations::writeSomewhere(File& file)
{
    const std::uint64_t size = file.shadow.size(), cluster = m_settings.clusterBytes;
    std::uint64_t offset = 0, length = 0;
    switch (uniform(0, 9)) {
    case 0: case 1: case 2:
        offset = uniform(0, std::min(size + 64, residentBytes));
        length = uniform(1, 128);
        break;
    case 3: case 4: {
        // With 4096-byte clusters and a size of 10000 the boundary is one of 4096 to 16384, and
        // the write starts 1 to 600 bytes before it. The boundary is never 0, so the subtraction
        // cannot wrap.
        std::uint64_t boundary = cluster * uniform(1, size / cluster + 2);
        offset = boundary - uniform(1, std::min<std::uint64_t>(600, boundary));
        length = uniform(2, std::min(2 * cluster + 1200, largestWrite));
        break;
    }
    case 5: case 6:
        offset = uniform(0, size + 4096);
        length = uniform(1, largestWrite);
        break;
    case 7: case 8:
        offset = size;
        length = uniform(1, 20000);
        break;
    default:
        offset = size + uniform(cluster, largestHole);
        length = uniform(1, 8192);
        break;
    }
    // Keeps the length and moves the write back: a 20000-byte append to a full file of 3145728
    // bytes lands somewhere from 0 to 3125728. The limit also keeps compareWhole within m_buffer.
    if (offset + length > m_settings.maximumFileBytes)
        offset = uniform(0, m_settings.maximumFileBytes - length);
    writeAt(file, offset, length);
}

void RandomFileOperations::truncate(File& file)
{
    const std::uint64_t size = file.shadow.size(), cluster = m_settings.clusterBytes;
    std::uint64_t target = 0;
    switch (uniform(0, 5)) {
    case 0: target = uniform(0, std::min(size, residentBytes)); break;
    case 1: target = size - uniform(0, std::min(size, std::uint64_t(65536))); break;
    case 2: target = uniform(0, size); break;
    case 3: {
        std::uint64_t boundary = cluster * uniform(0, size / cluster + 1);
        // One byte before, at or after the boundary: 8192 gives 8191, 8192 or 8193. Boundary 0 is
        // handled apart because 0 - 1 would wrap.
        target = std::min(boundary == 0 ? uniform(0, 1) : boundary + uniform(0, 2) - 1, m_settings.maximumFileBytes);
        break;
    }
    default: target = std::min(size + uniform(1, largestHole), m_settings.maximumFileBytes); break;
    }
    note("ftruncate " + file.path + " " + std::to_string(size) + " -> " + std::to_string(target));
    if (::ftruncate(file.descriptor, off_t(target)) != 0)
        failCall("ftruncate", file);
    file.shadow.resize(target);
    ++m_totals.truncates;
}

void RandomFileOperations::reopen(File& file, bool truncating)
{
    note(std::string(truncating ? "reopen with O_TRUNC " : "close and reopen ") + file.path);
    close(file);
    open(file, O_RDWR | (truncating ? O_TRUNC : 0));
    if (truncating)
        file.shadow.resize(0);
    ++m_totals.reopens;
}

// Dropping the cache makes the next reads of this file come from the volume
// even where the kernel keeps pages.
void RandomFileOperations::synchronize(File& file, bool droppingCache)
{
    note(std::string(droppingCache ? "fsync and drop cached pages " : "fdatasync ") + file.path);
    // The sync has to come first, because POSIX_FADV_DONTNEED does not drop pages that are still
    // dirty.
    if ((droppingCache ? ::fsync(file.descriptor) : ::fdatasync(file.descriptor)) != 0)
        failCall(droppingCache ? "fsync" : "fdatasync", file);
    if (droppingCache) {
        int result = ::posix_fadvise(file.descriptor, 0, 0, POSIX_FADV_DONTNEED);
        // posix_fadvise returns its error instead of setting errno, which failCall reads.
        if (result != 0) {
            errno = result;
            failCall("posix_fadvise", file);
        }
        ++m_totals.cacheDrops;
    }
    ++m_totals.syncs;
}

void RandomFileOperations::readRange(File& file, bool throughSecondDescriptor)
{
    const std::uint64_t size = file.shadow.size();
    std::uint64_t offset = uniform(0, size + 100), length = uniform(1, largestWrite);
    // About one read in four is short and starts at most 17 bytes before a cluster boundary, for
    // 8192 at 8175 to 8192.
    if (uniform(0, 3) == 0 && size > 0) {
        std::uint64_t boundary = m_settings.clusterBytes * uniform(0, size / m_settings.clusterBytes);
        offset = boundary - uniform(0, std::min<std::uint64_t>(boundary, 17));
        length = uniform(1, 100);
    }
    note("read " + range(offset, length) + " of " + file.path + (throughSecondDescriptor ? " through a second descriptor" : ""));
    if (!throughSecondDescriptor) {
        compareRange(file, file.descriptor, offset, length);
        return;
    }
    // The new descriptor has to see what was written through the first one, with no sync forced in
    // between.
    int second = ::open(file.path.c_str(), O_RDONLY);
    if (second < 0)
        failCall("open", file);
    compareRange(file, second, offset, length);
    ::close(second);
}

// Through a shared mapping of a range inside the data: reads compare, writes
// change the pages, which reach the volume when the kernel writes them back.
void RandomFileOperations::mapRange(File& file, bool writing)
{
    const std::uint64_t size = file.shadow.size(), page = std::uint64_t(::sysconf(_SC_PAGESIZE));
    if (size == 0)
        return;
    // mmap needs an offset on a page boundary. With 4096-byte pages and size 10000, a draw of 9000
    // becomes 8192, leaving at most 1808 bytes to map; touching a page wholly past the end would
    // raise SIGBUS.
    const std::uint64_t mapOffset = uniform(0, size - 1) / page * page;
    const std::uint64_t length = std::min(size - mapOffset, uniform(1, largestWrite));
    note(std::string(writing ? "write " : "read ") + range(mapOffset, length) + " of " + file.path + " through a mapping");
    void* mapped = ::mmap(nullptr, length, PROT_READ | (writing ? PROT_WRITE : 0), MAP_SHARED, file.descriptor, off_t(mapOffset));
    if (mapped == MAP_FAILED)
        failCall("mmap", file);
    auto* bytes = static_cast<std::uint8_t*>(mapped);
    if (writing) {
        std::uint64_t from = uniform(0, length - 1), count = uniform(1, length - from);
        for (std::uint64_t at = 0; at < count; ++at)
            m_buffer[at] = std::uint8_t(m_random());
        std::memcpy(bytes + from, m_buffer.data(), count);
        file.shadow.write(mapOffset + from, std::span(m_buffer.data(), count));
        m_totals.bytesWritten += count;
        ++m_totals.writes;
    } else {
        std::span<const std::uint8_t> expected = file.shadow.bytes(mapOffset, length);
        for (std::uint64_t at = 0; at < length; ++at)
            if (bytes[at] != expected[at]) {
                ::munmap(mapped, length);
                fail(file.path + ": mapped byte " + std::to_string(mapOffset + at) + " reads " + std::to_string(bytes[at]) +
                     ", expected " + std::to_string(expected[at]) + " (file size " + std::to_string(size) + ")");
            }
        ++m_totals.reads;
    }
    if (::munmap(mapped, length) != 0)
        failCall("munmap", file);
}

void RandomFileOperations::checkSize(const File& file)
{
    note("stat " + file.path);
    struct stat byDescriptor {}, byPath {};
    if (::fstat(file.descriptor, &byDescriptor) != 0)
        failCall("fstat", file);
    if (::stat(file.path.c_str(), &byPath) != 0)
        failCall("stat", file);
    if (std::uint64_t(byDescriptor.st_size) != file.shadow.size() || std::uint64_t(byPath.st_size) != file.shadow.size())
        fail(file.path + ": size " + std::to_string(byDescriptor.st_size) + " (fstat), " + std::to_string(byPath.st_size) +
             " (stat), expected " + std::to_string(file.shadow.size()));
}

void RandomFileOperations::compareWhole(File& file)
{
    note("read all of " + file.path);
    checkSize(file);
    // Asks for one byte more than the shadow holds: for 100 bytes it reads 101 and must get 100,
    // so surplus data at the end shows up.
    compareRange(file, file.descriptor, 0, file.shadow.size() + 1);
}

void RandomFileOperations::compareAll()
{
    note("close every file and read each back whole");
    for (File& file : m_files) {
        if (file.descriptor >= 0)
            close(file);
        open(file, O_RDONLY);
        compareWhole(file);
        close(file);
    }
}

void RandomFileOperations::writeShadows(const std::string& directory) const
{
    for (std::size_t index = 0; index < m_files.size(); ++index) {
        // Same names as createFiles gives, so the two directories can be compared file by file.
        std::string path = directory + "/file" + std::to_string(index);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        std::span<const std::uint8_t> bytes = m_files[index].shadow.bytes(0, m_files[index].shadow.size());
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out)
            throw VerificationFailure("cannot write the shadow copy " + path);
    }
}

void RandomFileOperations::open(File& file, int flags)
{
    file.descriptor = ::open(file.path.c_str(), flags, 0644);
    if (file.descriptor < 0)
        failCall("open", file);
}

void RandomFileOperations::close(File& file)
{
    int descriptor = file.descriptor;
    // Cleared before the call, so that when close fails and failCall throws, the destructor does
    // not close the same number again.
    file.descriptor = -1;
    if (::close(descriptor) != 0)
        failCall("close", file);
}

void RandomFileOperations::writeAt(File& file, std::uint64_t offset, std::uint64_t length)
{
    note("pwrite " + range(offset, length) + " to " + file.path + " of " + std::to_string(file.shadow.size()));
    // Fills eight bytes per draw; a length of 20 takes three draws and uses 4 bytes of the last.
    for (std::uint64_t at = 0; at < length; at += 8) {
        std::uint64_t word = m_random();
        std::memcpy(m_buffer.data() + at, &word, std::min<std::uint64_t>(8, length - at));
    }
    // pwrite may take less than asked, so the loop goes on from done; a result of 0 counts as
    // failure and cannot loop forever.
    for (std::uint64_t done = 0; done < length;) {
        ssize_t wrote = ::pwrite(file.descriptor, m_buffer.data() + done, length - done, off_t(offset + done));
        if (wrote <= 0)
            failCall("pwrite", file);
        done += std::uint64_t(wrote);
    }
    file.shadow.write(offset, std::span(m_buffer.data(), length));
    m_totals.bytesWritten += length;
    ++m_totals.writes;
}

void RandomFileOperations::compareRange(const File& file, int descriptor, std::uint64_t offset, std::uint64_t length)
{
    std::uint64_t done = 0;
    // A short read does not prove the end of the file; only a result of 0 does, so reading goes on
    // until then or until length is filled.
    while (done < length) {
        ssize_t got = ::pread(descriptor, m_buffer.data() + done, length - done, off_t(offset + done));
        if (got < 0)
            failCall("pread", file);
        if (got == 0)
            break;
        done += std::uint64_t(got);
    }
    std::span<const std::uint8_t> expected = file.shadow.bytes(offset, length);
    // Content comes before the count, so a differing byte is reported with its position even when
    // the length is wrong too.
    for (std::uint64_t at = 0; at < std::min<std::uint64_t>(done, expected.size()); ++at)
        if (m_buffer[at] != expected[at])
            fail(file.path + ": byte " + std::to_string(offset + at) + " reads " + std::to_string(m_buffer[at]) +
                 ", expected " + std::to_string(expected[at]) + " (file size " + std::to_string(file.shadow.size()) + ")");
    // With 100 bytes in the shadow, a read of 50 at 90 must give exactly 10, and one at or past
    // the end 0.
    if (done != expected.size())
        fail(file.path + ": read of " + range(offset, length) + " returned " + std::to_string(done) + " bytes, expected " +
             std::to_string(expected.size()) + " (file size " + std::to_string(file.shadow.size()) + ")");
    m_totals.bytesRead += done;
    ++m_totals.reads;
}

// Both bounds are included and lowest must not exceed highest. Each call advances m_random, so an
// added or removed call changes the rest of the run for a seed.
std::uint64_t RandomFileOperations::uniform(std::uint64_t lowest, std::uint64_t highest)
{
    return std::uniform_int_distribution<std::uint64_t>(lowest, highest)(m_random);
}

void RandomFileOperations::note(const std::string& text)
{
    m_recent.push_back(std::to_string(m_operationCount) + ": " + text);
    // Counts notes, not steps: compareWhole leaves two, its own and checkSize's.
    if (m_recent.size() > recentLimit)
        m_recent.pop_front();
}

void RandomFileOperations::fail(const std::string& text) const
{
    throw VerificationFailure(text);
}

// Has to follow the failed call directly, since another call could overwrite errno.
void RandomFileOperations::failCall(const std::string& call, const File& file) const
{
    fail(call + " of " + file.path + " failed: " + std::strerror(errno));
}

} // namespace brelvaro::workloads
