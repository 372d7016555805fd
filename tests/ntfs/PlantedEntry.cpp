/*
 * Creates an entry in the root through the volume's own call and then moves it under another
 * parent by hand. The parent reference is stored both in the entry's record and in its index key,
 * so both copies are rewritten before the key leaves the root index and enters the parent's.
 */
#include "tests/ntfs/PlantedEntry.h"

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"
#include "extension/device/Unicode.h"
#include "extension/ntfs/DirIndex.h"
#include "extension/ntfs/FileNameValue.h"
#include "extension/ntfs/FileReference.h"
#include "extension/ntfs/NameAttributes.h"
#include "extension/ntfs/RecordEncoding.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

std::uint64_t plantEntry(NTFSVolume& volume, std::uint64_t parent, const std::string& name, bool isDirectory)
{
    const std::uint64_t record = volume.create(NTFSVolume::rootRecord, name, isDirectory).record;
    Bytes bytes = volume.records().readRecordBytes(record);
    const std::uint64_t reference = FileReference(record, ByteView(bytes).u16(RecordField::sequence)).pack();
    const std::uint64_t parentReference
        = FileReference(parent, ByteView(volume.records().readRecordBytes(parent)).u16(RecordField::sequence)).pack();
    NameAttr attribute = nameAttributes(bytes).front();
    // The value starts at the attribute's offset plus the value offset in its header; the parent
    // field is counted from there.
    const std::size_t value = std::size_t(attribute.offset)
        + ByteView(bytes).slice(std::size_t(attribute.offset), std::size_t(attribute.length)).u16(AttrField::valueOffset);
    setU64(bytes, parentReference, value + FileNameValue::parentAt);
    volume.records().writeRecord(record, bytes);
    // The attribute was parsed before the record was patched, so the key needs the new parent as
    // well.
    Bytes key = attribute.value;
    setU64(key, parentReference, FileNameValue::parentAt);
    DirIndex root(volume, NTFSVolume::rootRecord);
    root.remove(utf16FromUTF8(name));
    root.commit();
    DirIndex below(volume, parent);
    below.insert(key, reference);
    below.commit();
    return record;
}
