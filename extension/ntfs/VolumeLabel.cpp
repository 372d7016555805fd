// Changing the volume label: the $VOLUME_NAME of $Volume.
#include "extension/device/NTFSError.h"
#include "extension/device/Unicode.h"
#include "extension/ntfs/AttrType.h"
#include "extension/ntfs/MFTRecord.h"
#include "extension/ntfs/NTFSVolume.h"
#include "extension/ntfs/RecordEncoding.h"

namespace brelvaro::ntfs {

void NTFSVolume::setVolumeName(std::string_view name)
{
    requireWritable();
    const std::u16string units = device::utf16FromUTF8(name);
    if (units.size() > maxVolumeNameUnits)
        throw device::NTFSError::invalidName("Bezeichnung länger als " + std::to_string(maxVolumeNameUnits) + " Zeichen");
    device::Bytes value;
    value.reserve(units.size() * 2);
    for (char16_t unit : units) {
        value.push_back(std::uint8_t(unit & 0xFF));
        value.push_back(std::uint8_t(unit >> 8));
    }
    device::Bytes bytes = readRecordBytes(SystemRecord::volume);
    const device::Bytes attribute = encodeResidentAttribute(AttrType::volumeName, "", value, 0, false);
    const RawAttributes listed = rawAttributes(bytes);
    bool replaced = false;
    for (const RawAttr& raw : listed.attributes) {
        if (raw.type != AttrType::volumeName)
            continue;
        if (raw.nonResident)
            throw device::NTFSError::corrupt("Bezeichnung von $Volume nicht im Eintrag");
        replaceAttribute(bytes, std::size_t(raw.offset), std::size_t(raw.length), attribute);
        replaced = true;
        break;
    }
    if (!replaced)
        insertAttribute(attribute, bytes);
    writeRecord(SystemRecord::volume, bytes);
}

} // namespace brelvaro::ntfs
