// Pass 1: every MFT record against the MFT bitmap, and the clusters that the
// records in use claim, with the size fields of their attributes; then each
// attribute list against the extension records it names.
#include <algorithm>
#include <optional>
#include <unordered_set>

#include "extension/check/AttributeListCheck.h"
#include "extension/check/FindingText.h"
#include "extension/check/VolumeCheck.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/Fixups.h"
#include "extension/ntfs/MFTMirror.h"
#include "extension/ntfs/ReparsePoint.h"

namespace brelvaro::check {

namespace {
// Records are read in chunks of about this size; each is fixed up alone.
constexpr std::uint64_t chunkBytes = 1024 * 1024;
} // namespace

void VolumeCheck::checkRecords()
{
    const std::uint64_t limit = m_recordLimit;
    const std::uint64_t recordSize = std::uint64_t(m_volume.mftRecordSize());
    const std::uint64_t perChunk = std::max<std::uint64_t>(1, chunkBytes / recordSize);
    tell(Pass::records, 0, limit);
    for (std::uint64_t first = 0; first < limit; first += perChunk) {
        const std::uint64_t count = std::min(perChunk, limit - first);
        std::optional<device::Bytes> chunk;
        try {
            chunk = m_volume.records().readRuns(m_volume.mftRuns(), first * recordSize,
                                                std::size_t(count * recordSize));
        } catch (const device::NTFSError&) {
            // Read each record of this chunk alone below, so each gets its own error.
        }
        device::Bytes bytes; // reused: one allocation for all records of the pass
        for (std::uint64_t number = first; number < first + count; ++number) {
            const bool inBitmap = inMFTBitmap(number);
            std::optional<ntfs::MFTRecord> record;
            try {
                if (chunk) {
                    auto start = chunk->begin() + std::ptrdiff_t((number - first) * recordSize);
                    bytes.assign(start, start + std::ptrdiff_t(recordSize));
                    if (number < ntfs::MFTMirror::minimumRecords)
                        bytes = m_volume.records().readRecordBytes(number); // or its copy, told as a difference
                    else
                        ntfs::applyFixups(bytes, "FILE");
                    record = ntfs::parseRecord(bytes, number);
                } else {
                    record = m_volume.readRecord(number);
                }
            } catch (const device::NTFSError& error) {
                if (inBitmap)
                    problem(recordText(number) + ": nicht lesbar (" + error.description() + ")");
                continue;
            }
            const bool inUse = record->inUse();
            if (number >= ntfs::SystemRecord::firstUserRecord && inUse != inBitmap) {
                // A slot taken whose record never went out in use can be given back.
                problem(recordText(number) + ": belegt=" + (inUse ? "true" : "false") +
                            ", Belegungskarte=" + (inBitmap ? "true" : "false"),
                        !inUse);
                if (!inUse)
                    m_findings.markedFreeRecords.push_back(number);
            }
            if (!inUse)
                continue;
            if (record->baseRecord == 0)
                m_inUseBaseRecords.push_back(number);
            else
                m_extensionRecords.push_back({number, record->baseRecord});
            if (record->baseRecord == 0 && std::any_of(record->attributes.begin(), record->attributes.end(),
                                                       [](const ntfs::Attribute& a) { return a.type == ntfs::AttrType::attributeList; }))
                m_listedBaseRecords.push_back(number);
            checkRecord(*record);
            m_digest.add(*record);
        }
        tell(Pass::records, first + count, limit);
    }
    checkAttributeLists();
}

void VolumeCheck::checkAttributeLists()
{
    AttributeListCheck lists(m_volume, *m_extents, [this](std::string text) { problem(std::move(text)); });
    std::unordered_set<std::uint64_t> named;
    std::unordered_set<std::uint64_t> unread; // bases whose list could not be read: told once, for the list
    for (std::uint64_t base : m_listedBaseRecords) {
        AttributeListCheck::Outcome outcome = lists.check(base);
        if (!outcome.listRead)
            unread.insert(base);
        named.insert(outcome.extensionRecords.begin(), outcome.extensionRecords.end());
    }
    for (const ExtensionRecord& extension : m_extensionRecords)
        if (!named.count(extension.number) && !unread.count(extension.base))
            problem(recordText(extension.number) + ": Erweiterungseintrag von MFT-Eintrag " +
                    std::to_string(extension.base) + ", den dessen Attributliste nicht nennt");
}

void VolumeCheck::checkRecord(const ntfs::MFTRecord& record)
{
    // Texts are built only for problems: this runs for every record in use.
    auto where = [&] { return recordText(record.number); };
    // With an attribute list the first extent need not hold all runs, and an
    // extension record may hold the first extent of an attribute continued
    // in other extension records.
    const bool partialExtents =
        record.baseRecord != 0 || std::any_of(record.attributes.begin(), record.attributes.end(),
                                              [](const ntfs::Attribute& a) { return a.type == ntfs::AttrType::attributeList; });
    auto again = [&](std::uint64_t c) {
        problem("Cluster " + std::to_string(c) + " doppelt belegt (Eintrag " + std::to_string(record.number) + ")");
        return reporting();
    };

    for (const ntfs::Attribute& attribute : record.attributes) {
        if (attribute.type == ntfs::AttrType::reparsePoint)
            checkReparsePoint(record, attribute);
        if (attribute.isResident())
            continue;
        for (const ntfs::Run& run : attribute.runs) {
            if (!run.lcn)
                continue;
            if (run.length > m_totalClusters || *run.lcn > m_totalClusters - run.length) {
                problem(where() + ": Bereich hinter dem Laufwerksende");
                continue;
            }
            m_claimed->claim(*run.lcn, run.length, reporting(), again);
        }
        if (attribute.startVCN != 0)
            continue;
        // A file with an attribute list has its streams checked as a whole with the list.
        if (!partialExtents)
            m_extents->check(record.number, {&attribute});
        if (attribute.allocatedSize < attribute.dataSize || attribute.dataSize < attribute.initializedSize)
            problem(attributeText(record.number, attribute.type) + ": Größenangaben widersprüchlich");
    }
}

void VolumeCheck::checkReparsePoint(const ntfs::MFTRecord& record, const ntfs::Attribute& attribute)
{
    // The lengths and offsets inside the value must stay inside it; the data
    // of a non-resident one is not read, only its size bounded.
    const std::string where = attributeText(record.number, attribute.type) + ": ";
    if (!attribute.isResident()) {
        if (attribute.dataSize > ntfs::ReparsePoint::maxValueBytes)
            problem(where + "Analysepunkt mit " + std::to_string(attribute.dataSize) + " Bytes zu lang");
        return;
    }
    try {
        ntfs::ReparsePoint::parse(*attribute.residentValue);
    } catch (const device::NTFSError& error) {
        problem(where + error.description());
    }
}

} // namespace brelvaro::check
