// The volume label and the volume information in record 3.
#include "extension/ntfs/VolumeLabel.h"

#include <algorithm>
#include <optional>

#include "extension/device/ByteView.h"
#include "extension/device/NTFSError.h"
#include "extension/device/Unicode.h"
#include "extension/ntfs/AttrType.h"
#include "extension/ntfs/MFTRecord.h"
#include "extension/ntfs/RecordEncoding.h"
#include "extension/ntfs/RecordStore.h"
#include "extension/ntfs/VolumeMachinery.h"

namespace brelvaro::ntfs {

std::string VolumeLabel::name()
{
    MFTRecord volume = parseRecord(m_machinery.records().readRecordBytes(SystemRecord::volume), SystemRecord::volume);
    auto name = std::find_if(volume.attributes.begin(), volume.attributes.end(),
                             [](const Attribute& a) { return a.type == AttrType::volumeName; });
    if (name == volume.attributes.end() || !name->isResident())
        return {};
    // Two bytes make a unit, and an odd last byte is dropped: 11 bytes give 5 units.
    return device::ByteView(*name->residentValue).utf16String(0, name->residentValue->size() / 2);
}

void VolumeLabel::setName(std::string_view name)
{
    RecordStore& records = m_machinery.records();
    records.requireWritable();
    const std::u16string units = device::utf16FromUTF8(name);
    // The limit counts UTF-16 units, not bytes or characters: a character beyond U+FFFF takes two,
    // so 64 of them fill a label.
    if (units.size() > maxNameUnits)
        throw device::NTFSError::invalidName("Bezeichnung länger als " + std::to_string(maxNameUnits) + " Zeichen");
    device::Bytes value;
    value.reserve(units.size() * 2);
    // Units are stored low byte first: U+20AC becomes AC 20.
    for (char16_t unit : units) {
        value.push_back(std::uint8_t(unit & 0xFF));
        value.push_back(std::uint8_t(unit >> 8));
    }
    // All edits go to this copy of the record, which is written once at the end, so a throw on the
    // way leaves the stored record as it was.
    device::Bytes bytes = records.readRecordBytes(SystemRecord::volume);
    const device::Bytes attribute = encodeResidentAttribute(AttrType::volumeName, "", value, 0, false);
    const RawAttributes listed = rawAttributes(bytes);
    bool replaced = false;
    for (const RawAttr& raw : listed.attributes) {
        if (raw.type != AttrType::volumeName)
            continue;
        // Replacing a non-resident attribute would drop the runs that name its clusters, so it is
        // refused.
        if (raw.nonResident)
            throw device::NTFSError::corrupt("Bezeichnung von $Volume nicht im Eintrag");
        replaceAttribute(bytes, std::size_t(raw.offset), std::size_t(raw.length), attribute);
        replaced = true;
        // The offsets in listed were taken before the replacement, which may shift what follows,
        // so the loop must not go on with them.
        break;
    }
    // A record without a label gets a new attribute. An empty name is stored as an attribute with
    // an empty value; the attribute is not removed.
    if (!replaced)
        insertAttribute(attribute, bytes);
    records.writeRecord(SystemRecord::volume, bytes);
}

VolumeInformation VolumeLabel::information()
{
    const MFTRecord volume =
        parseRecord(m_machinery.records().readRecordBytes(SystemRecord::volume), SystemRecord::volume);
    // None here covers a non-resident or too short value as well as a missing one; all end as
    // corrupt.
    std::optional<VolumeInformation> version = VolumeInformation::fromRecord(volume);
    if (!version)
        throw device::NTFSError::corrupt("$Volume ohne $VOLUME_INFORMATION");
    return *version;
}

} // namespace brelvaro::ntfs
