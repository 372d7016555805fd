// Checking $LogFile's restart page, and resetting the journal.
#include "extension/ntfs/Journal.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include "extension/device/ByteView.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/RecordStore.h"

namespace brelvaro::ntfs {

namespace {
// The restart page at the start of $LogFile.
namespace RestartField {
constexpr std::size_t restartAreaOffset = 0x18;
// within the restart area
constexpr std::size_t clientInUseList = 0x0C;
constexpr std::size_t flags = 0x0E;
} // namespace RestartField
constexpr std::uint16_t restartCleanShutdown = 0x0002;
constexpr std::uint16_t noClient = 0xFFFF;
constexpr std::int64_t journalProbeBytes = 4096;
constexpr std::size_t journalResetChunk = 1048576;
} // namespace

// Judges by the first 4096 bytes alone. A page that is neither all 0xFF nor a restart page throws,
// as does one with a client still in use and no clean-shutdown flag.
bool Journal::isReset()
{
    device::Bytes page = m_records.read(m_logFile, 0, journalProbeBytes);
    if (std::all_of(page.begin(), page.end(), [](std::uint8_t b) { return b == 0xFF; }))
        return true;
    // The size test must come first, since the comparison reads four bytes.
    if (page.size() < 4 || !std::equal(page.begin(), page.begin() + 4, "RSTR"))
        throw device::NTFSError::unsupported("Journal nicht lesbar");
    device::ByteView view(page);
    std::size_t area = view.u16(RestartField::restartAreaOffset);
    // Both fields count from the restart area, whose place the page gives: with the area at 0x30,
    // the flags are read at 0x3E.
    if (view.u16(area + RestartField::flags) & restartCleanShutdown)
        return false;
    if (view.u16(area + RestartField::clientInUseList) == noClient)
        return false;
    throw device::NTFSError::unsupported("Journal enthält unerledigte Vorgänge (unter Windows sauber herunterfahren)");
}

void Journal::reset()
{
    // One buffer serves every write and is no larger than the journal itself.
    const device::Bytes empty(std::size_t(std::min<std::uint64_t>(journalResetChunk, m_logFile.dataSize)), 0xFF);
    for (std::uint64_t offset = 0; offset < m_logFile.dataSize; offset += journalResetChunk) {
        // The last write is cut to what is left: 2.5 MiB goes out as 1, 1 and 0.5 MiB.
        std::size_t count = std::size_t(std::min<std::uint64_t>(journalResetChunk, m_logFile.dataSize - offset));
        m_records.writeRuns(m_logFile.runs, offset, std::span(empty).first(count));
    }
}

} // namespace brelvaro::ntfs
