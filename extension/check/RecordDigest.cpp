/*
 * Condenses parsed MFT records into flat arrays and answers lookups by record number and by name.
 * add() appends one Facts per record, its names to m_names and their UTF-16 units to m_units, so a
 * record's names lie together. Callers get Facts from find() and hand them back to names() or
 * timesOf(), which scan only that record's range.
 */
#include "extension/check/RecordDigest.h"

#include <algorithm>

#include "extension/device/ByteView.h"
#include "extension/ntfs/DirEntry.h"
#include "extension/ntfs/FileNameValue.h"
#include "extension/ntfs/FileReference.h"

namespace brelvaro::check {

std::optional<FileNameLink> fileNameLink(const ntfs::Attribute& attribute)
{
    // The order matters: the value is dereferenced only once known to be resident, and decoded
    // only once known to be whole.
    if (attribute.type != ntfs::AttrType::fileName || !attribute.isResident() || !ntfs::FileNameValue::isWhole(*attribute.residentValue))
        return std::nullopt;
    ntfs::FileNameValue value = ntfs::FileNameValue::decode(*attribute.residentValue);
    const ntfs::FileTimes& t = value.times;
    return FileNameLink{value.parent.record, std::move(value.name), {t.created, t.modified, t.changed, t.accessed}};
}

RecordDigest::NameTimes fileNameTimes(device::ByteView value)
{
    const ntfs::FileTimes t = ntfs::FileTimes::decode(value.span(), ntfs::FileNameValue::timesAt);
    return {t.created, t.modified, t.changed, t.accessed};
}

void RecordDigest::add(const ntfs::MFTRecord& record)
{
    Facts facts;
    facts.number = record.number;
    facts.sequence = record.sequence;
    facts.flags = record.flags;
    facts.firstName = m_names.size();
    // The size the unnamed $DATA stream of these attributes has: that of its
    // extent with the lowest VCN, the first of equals.
    const ntfs::Attribute* firstData = nullptr;
    for (const ntfs::Attribute& attribute : record.attributes) {
        if (attribute.type == ntfs::AttrType::attributeList)
            facts.attributeList = true;
        if (attribute.type == ntfs::AttrType::data && attribute.name.empty()) {
            facts.holdsFirstDataExtent |= attribute.startVCN == 0;
            if (!firstData || attribute.startVCN < firstData->startVCN)
                firstData = &attribute;
        }
        if (std::optional<FileNameLink> link = fileNameLink(attribute)) {
            // The offset is taken before the units are appended: with 10 units stored, a name of 4
            // gets offset 10 and length 4.
            m_names.push_back({link->parent, m_units.size(), link->name.size(), link->times});
            m_units += link->name;
        }
    }
    // One past the last name; a record without usable names has firstName equal to nameEnd, an
    // empty range.
    facts.nameEnd = m_names.size();
    if (firstData)
        facts.dataSize = firstData->isResident() ? firstData->residentValue->size() : firstData->dataSize;
    m_facts.push_back(facts);
}

const RecordDigest::Facts* RecordDigest::find(std::uint64_t number) const
{
    // The binary search relies on add() having been called in ascending record order.
    auto found = std::lower_bound(m_facts.begin(), m_facts.end(), number,
                                  [](const Facts& facts, std::uint64_t n) { return facts.number < n; });
    // The pointer refers into m_facts, so a later add() may invalidate it.
    return found != m_facts.end() && found->number == number ? &*found : nullptr;
}

bool RecordDigest::names(const Facts& facts, std::uint64_t directory, std::u16string_view name) const
{
    return find(facts, directory, name) != nullptr;
}

std::optional<RecordDigest::NameTimes> RecordDigest::timesOf(const Facts& facts, std::uint64_t directory,
                                                             std::u16string_view name) const
{
    const Name* found = find(facts, directory, name);
    return found ? std::optional<NameTimes>(found->times) : std::nullopt;
}

const RecordDigest::Name* RecordDigest::find(const Facts& facts, std::uint64_t directory,
                                             std::u16string_view name) const
{
    for (std::size_t i = facts.firstName; i < facts.nameEnd; ++i) {
        const Name& candidate = m_names[i];
        // Names compare unit by unit, so one that differs only in case does not match.
        if (candidate.parent == directory &&
            std::u16string_view(m_units).substr(candidate.offset, candidate.length) == name)
            return &candidate;
    }
    return nullptr;
}

} // namespace brelvaro::check
