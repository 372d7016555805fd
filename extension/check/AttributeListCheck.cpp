/*
 * Compares a base record's attribute list with the records it names, in both directions. check()
 * reads the base and the list, lets extension() admit or reject each named record, and ticks off
 * in the listed flags the attributes that the entries find. Whatever stays unticked is then
 * reported, and checkExtents() passes the ticked non-resident ones on to ExtentCheck, so the flags
 * must be final before it runs. Errors in reading a record or the list end as a report or an early
 * return, and Outcome tells the caller which extension records are accounted for.
 */
#include "extension/check/AttributeListCheck.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "extension/check/FindingText.h"
#include "extension/device/ByteView.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/AttributeList.h"
#include "extension/ntfs/FileReference.h"

namespace brelvaro::check {

namespace {
// Stands in positions for a named record that extension() rejected; SIZE_MAX can never be an index
// into records.
constexpr std::size_t unusable = SIZE_MAX;
} // namespace

AttributeListCheck::AttributeListCheck(ntfs::NTFSVolume& volume, ExtentCheck& extents, Report problem)
    : m_volume(volume), m_extents(extents), m_problem(std::move(problem))
{
}

// Throws NTFSError when the record cannot be read or parsed, and both callers catch it. On return
// instances[i] and listed[i] belong to record.attributes[i].
AttributeListCheck::ListedRecord AttributeListCheck::readListed(ntfs::NTFSVolume& volume, std::uint64_t number)
{
    const device::Bytes bytes = volume.records().readRecordBytes(number);
    ListedRecord listed;
    listed.number = number;
    listed.record = ntfs::parseRecord(bytes, number);
    listed.sequence = listed.record.sequence;
    listed.baseReference = ntfs::FileReference::unpack(device::ByteView(bytes).u64(ntfs::RecordField::baseReference));
    // The same walk as the parser's, so the two lists stand side by side.
    const device::ByteView view(bytes);
    for (const ntfs::RawAttr& raw : ntfs::rawAttributes(bytes).attributes)
        listed.instances.push_back(view.u16(std::size_t(raw.offset) + ntfs::AttrField::instance));
    listed.listed.assign(listed.record.attributes.size(), false);
    return listed;
}

AttributeListCheck::Outcome AttributeListCheck::check(std::uint64_t baseNumber)
{
    Outcome outcome;
    std::vector<ListedRecord> records;
    try {
        records.push_back(readListed(m_volume, baseNumber));
    } catch (const device::NTFSError&) {
        return outcome; // the record pass has reported it
    }
    const std::string where = recordText(baseNumber);
    // This reference and listAttribute point into the first element of records, which the
    // push_back further down may move, so neither may be used once extensions are added.
    const ntfs::MFTRecord& base = records.front().record;
    auto listAttribute = std::find_if(base.attributes.begin(), base.attributes.end(),
                                      [](const ntfs::Attribute& a) { return a.type == ntfs::AttrType::attributeList; });
    if (listAttribute == base.attributes.end())
        return outcome;

    // The list's own runs are those of one extent in the base record.
    if (!listAttribute->isResident())
        m_extents.check(baseNumber, {&*listAttribute});
    ntfs::AttributeList list;
    try {
        const ntfs::AttrStream stream = *m_volume.stream({*listAttribute}, ntfs::AttrType::attributeList, listAttribute->name);
        // Tested before the read, so that an overlong list is reported without being loaded.
        if (stream.dataSize > ntfs::AttributeList::maxBytes) {
            m_problem(where + ": Attributliste mit " + std::to_string(stream.dataSize) + " Bytes zu lang");
            return outcome;
        }
        list = ntfs::AttributeList::parse(m_volume.read(stream, 0));
    } catch (const device::NTFSError& error) {
        m_problem(where + ": Attributliste nicht lesbar (" + error.description() + ")");
        return outcome;
    }
    // Set only after a successful parse: for a base left at false, the record pass keeps quiet
    // about extension records that no list named.
    outcome.listRead = true;

    // Each record the list names is read once, however many entries name it.
    std::unordered_map<std::uint64_t, std::size_t> positions{{baseNumber, 0}};
    for (std::uint64_t number : list.extensionRecords(baseNumber)) {
        std::optional<ListedRecord> extension = this->extension(records.front(), number, outcome);
        // The size is taken before push_back, so it is the index the new element gets: the first
        // usable extension is stored as 1, behind the base at 0.
        positions.emplace(number, extension ? records.size() : unusable);
        if (extension)
            records.push_back(std::move(*extension));
    }

    std::unordered_set<std::uint64_t> staleNamed;
    for (const ntfs::AttributeListEntry& entry : list.entries()) {
        auto position = positions.find(entry.record.record);
        if (position == positions.end() || position->second == unusable)
            continue;
        ListedRecord& target = records[position->second];
        // A wrong sequence number is told once per record, and the entry is still matched below,
        // so it does not also leave its attribute looking unlisted.
        if (entry.record.sequence != target.sequence && staleNamed.insert(target.number).second)
            m_problem(where + ": Attributliste nennt MFT-Eintrag " + std::to_string(target.number) +
                      " mit falscher Folgenummer");
        const std::vector<ntfs::Attribute>& attributes = target.record.attributes;
        std::size_t i = 0;
        // The starting VCN is part of the match because the extents of one attribute share type
        // and name. Without a match i ends at attributes.size().
        while (i < attributes.size() &&
               !(attributes[i].type == entry.type && attributes[i].name == entry.name &&
                 target.instances[i] == entry.instance && attributes[i].startVCN == entry.startVCN))
            ++i;
        const std::string attribute = attributeText(baseNumber, entry.type, entry.name);
        if (i == attributes.size())
            m_problem(attribute + ": laut Attributliste ab VCN " + std::to_string(entry.startVCN) + " in MFT-Eintrag " +
                      std::to_string(target.number) + ", dort nicht vorhanden");
        else if (target.listed[i])
            m_problem(attribute + ": steht doppelt in der Attributliste");
        else
            target.listed[i] = true;
    }

    for (const ListedRecord& listed : records) {
        for (std::size_t i = 0; i < listed.record.attributes.size(); ++i) {
            const ntfs::Attribute& attribute = listed.record.attributes[i];
            // The base's list attribute is not expected to list itself; in an extension record
            // such an attribute counts as missing like any other.
            if (listed.listed[i] || (listed.number == baseNumber && attribute.type == ntfs::AttrType::attributeList))
                continue;
            m_problem(attributeText(listed.number, attribute.type, attribute.name) +
                      ": fehlt in der Attributliste von " + where);
        }
    }
    checkExtents(records);
    return outcome;
}

std::optional<AttributeListCheck::ListedRecord> AttributeListCheck::extension(const ListedRecord& base,
                                                                              std::uint64_t number, Outcome& outcome)
{
    const std::string where = recordText(base.number) + ": Attributliste zeigt auf ";
    const std::string named = recordText(number);
    ListedRecord listed;
    try {
        listed = readListed(m_volume, number);
    } catch (const device::NTFSError& error) {
        m_problem(where + "nicht lesbaren " + named + " (" + error.description() + ")");
        return std::nullopt;
    }
    if (!listed.record.inUse()) {
        m_problem(where + "freien " + named);
        return std::nullopt;
    }
    if (listed.baseReference.record != base.number) {
        m_problem(where + named + " einer anderen Datei");
        return std::nullopt;
    }
    // Recorded before the sequence test, so a record that names the right base with a wrong
    // sequence number is not reported a second time as unnamed by the list.
    outcome.extensionRecords.push_back(number);
    if (listed.baseReference.sequence != base.sequence) {
        m_problem(named + ": Folgenummer des Basiseintrags " + std::to_string(base.number) + " passt nicht");
        return std::nullopt;
    }
    return listed;
}

void AttributeListCheck::checkExtents(const std::vector<ListedRecord>& records)
{
    // The extents of one attribute share its type and name; only listed ones count.
    std::map<std::pair<std::uint32_t, std::string>, std::vector<const ntfs::Attribute*>> streams;
    for (const ListedRecord& listed : records)
        for (std::size_t i = 0; i < listed.record.attributes.size(); ++i) {
            const ntfs::Attribute& attribute = listed.record.attributes[i];
            if (listed.listed[i] && !attribute.isResident())
                streams[{attribute.type, attribute.name}].push_back(&attribute);
        }
    // The base's number is passed even for extents held in extension records, since the stream
    // belongs to the base file.
    for (auto& [key, extents] : streams)
        m_extents.check(records.front().number, std::move(extents));
}

} // namespace brelvaro::check
