/*
 * Changes chosen bytes of an NTFS image in place. The parsed volume tells where a record, bitmap
 * or stream lies; the bytes there are read from the device, handed to a callback or altered, and
 * written back. After a write the volume is opened again, so the next lookup sees the changed
 * image. Raw edits store the bytes as the callback leaves them, while edits through editRecord get
 * valid fixups and keep the MFT mirror in step. Neither adjusts other structures, so
 * contradictions between them remain for the check to find.
 */
#include "tests/check/ImageEditor.h"

#include <stdexcept>

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"
#include "extension/device/Unicode.h"
#include "extension/ntfs/DirEntry.h"
#include "extension/ntfs/Fixups.h"
#include "extension/ntfs/IndexEntry.h"
#include "extension/ntfs/IndexNodeHeader.h"
#include "extension/ntfs/IndexRoot.h"
#include "extension/ntfs/MFTMirror.h"
#include "extension/ntfs/MFTRecord.h"
#include "extension/ntfs/RecordEncoding.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

ImageEditor::ImageEditor(const std::filesystem::path& image)
    : m_device(std::make_shared<FileDevice>(image.string(), true))
{
    reopen();
}

// Discards what the old volume had parsed, which may no longer match the device. References into
// the old volume end here, so callers keep copies of runs and streams.
void ImageEditor::reopen()
{
    m_volume = std::make_unique<NTFSVolume>(m_device);
}

// Turns an offset in a stream into a byte position on the device. With 4096-byte clusters and a
// run of 3 clusters from VCN 2 at LCN 100, offset 9000 gives 409600 + 808 = 410408. Sparse runs
// are skipped, so an offset in a hole throws like one past the end. The result holds for following
// bytes only up to the end of the run.
std::uint64_t ImageEditor::streamPosition(const RunList& runs, std::uint64_t offset)
{
    const std::uint64_t cluster = std::uint64_t(m_volume->clusterSize());
    for (const Run& run : runs)
        if (run.lcn && offset >= run.vcn * cluster && offset < (run.vcn + run.length) * cluster)
            return *run.lcn * cluster + (offset - run.vcn * cluster);
    throw std::runtime_error("offset " + std::to_string(offset) + " not mapped");
}

void ImageEditor::editRawRecord(std::uint64_t number, const std::function<void(Bytes&)>& edit)
{
    const std::uint64_t size = std::uint64_t(m_volume->mftRecordSize());
    std::uint64_t position = streamPosition(m_volume->mftRuns(), number * size);
    // Reads the record in one piece from its first byte, so it must lie contiguously on the
    // device. The fixups are still in place, as stored.
    Bytes bytes = m_device->read(position, std::ptrdiff_t(size));
    edit(bytes);
    m_device->write(bytes, position);
    reopen();
}

void ImageEditor::editMirrorCopy(std::uint64_t number, const std::function<void(Bytes&)>& edit)
{
    const std::uint64_t size = std::uint64_t(m_volume->mftRecordSize());
    // Record 1 is $MFTMirr. The record in the MFT itself stays as it is, so the two can be made to
    // differ.
    std::uint64_t position = streamPosition(m_volume->dataStream(1).runs, number * size);
    Bytes bytes = m_device->read(position, std::ptrdiff_t(size));
    edit(bytes);
    m_device->write(bytes, position);
    reopen();
}

void ImageEditor::editRecord(std::uint64_t number, const std::function<void(Bytes&)>& edit)
{
    // These bytes have the real contents at the sector ends, so an edit may touch any of them;
    // protectFixups puts the check values back before the write. If the edit throws, nothing has
    // been written.
    Bytes bytes = m_volume->records().readRecordBytes(number);
    edit(bytes);
    protectFixups(bytes);
    editRawRecord(number, [&](Bytes& raw) { raw = bytes; });
    // As the engine writes them: the first records with their copy.
    if (number < MFTMirror::minimumRecords) {
        const std::uint64_t size = std::uint64_t(m_volume->mftRecordSize());
        m_device->write(bytes, streamPosition(m_volume->dataStream(1).runs, number * size));
        reopen();
    }
}

void ImageEditor::setRecordFlags(std::uint64_t number, std::uint16_t flags)
{
    // Replaces the whole field: 0 clears the in-use flag and the directory flag alike.
    editRecord(number, [&](Bytes& bytes) { setU16(bytes, flags, RecordField::flags); });
}

// Reads one bit of a bitmap stream into was and, if set has a value, stores that value. The bit is
// found by its byte: bit 77 is in byte 9 under mask 32. Without a value it returns before any
// write or reopening.
void ImageEditor::changeStreamBit(std::uint64_t owner, std::uint32_t type, std::uint64_t bit,
                                  std::optional<bool> set, bool& was)
{
    std::optional<AttrStream> stream =
        m_volume->stream(m_volume->allAttributes(m_volume->readRecord(owner)), type, "");
    // A resident bitmap lies inside the record and has no clusters, so streamPosition could not
    // find it.
    if (!stream || stream->residentValue)
        throw std::runtime_error("bitmap is not a non-resident stream");
    std::uint64_t position = streamPosition(stream->runs, bit / 8);
    Bytes byte = m_device->read(position, 1);
    std::uint8_t mask = std::uint8_t(1u << (bit % 8));
    was = byte[0] & mask;
    if (!set)
        return;
    byte[0] = *set ? byte[0] | mask : byte[0] & ~mask;
    m_device->write(byte, position);
    reopen();
}

bool ImageEditor::mftBitmapBit(std::uint64_t record)
{
    bool was = false;
    changeStreamBit(SystemRecord::mft, AttrType::bitmap, record, std::nullopt, was);
    return was;
}

void ImageEditor::setMFTBitmapBit(std::uint64_t record, bool set)
{
    bool was = false;
    changeStreamBit(SystemRecord::mft, AttrType::bitmap, record, set, was);
}

bool ImageEditor::clusterBit(std::uint64_t cluster)
{
    bool was = false;
    changeStreamBit(SystemRecord::bitmap, AttrType::data, cluster, std::nullopt, was);
    return was;
}

void ImageEditor::setClusterBit(std::uint64_t cluster, bool set)
{
    bool was = false;
    changeStreamBit(SystemRecord::bitmap, AttrType::data, cluster, set, was);
}

// The sizes need not fit the runs or each other, which the fault cases rely on. $Bitmap is not
// updated: clusters dropped here stay marked, new ones may be marked free.
void ImageEditor::setData(std::uint64_t record, const RunList& runs, std::uint64_t allocatedSize,
                          std::uint64_t dataSize, std::uint64_t initializedSize, std::uint16_t flags)
{
    replaceData(record, encodeNonResidentAttribute(std::uint64_t(m_volume->clusterSize()), AttrType::data, "", runs,
                                                   allocatedSize, dataSize, initializedSize, flags));
}

// Lets the encoder make an attribute without runs, cuts it where the runs begin and appends the
// given bytes, so that runs no RunList needs to express can be stored.
void ImageEditor::setDataMappingPairs(std::uint64_t record, const Bytes& pairs, std::uint64_t allocatedSize,
                                      std::uint64_t dataSize, std::uint64_t initializedSize)
{
    Bytes attribute =
        encodeNonResidentAttribute(std::uint64_t(m_volume->clusterSize()), AttrType::data, "", {}, allocatedSize,
                                   dataSize, initializedSize, 0);
    std::size_t runsAt = ByteView(attribute).u16(AttrField::runsOffset);
    attribute.resize(runsAt);
    attribute.insert(attribute.end(), pairs.begin(), pairs.end());
    // A zero byte ends the mapping pairs. Attributes are padded to multiples of 8: with the runs
    // at 64, 17 bytes of pairs and the end byte make 82, padded to 88. The length field must
    // follow, or the next attribute would be looked for in the wrong place.
    attribute.push_back(0);
    attribute.resize((attribute.size() + 7) / 8 * 8, 0);
    setU32(attribute, std::uint32_t(attribute.size()), AttrField::length);
    replaceData(record, attribute);
}

void ImageEditor::replaceData(std::uint64_t record, const Bytes& attribute)
{
    editRecord(record, [&](Bytes& bytes) {
        for (const RawAttr& raw : rawAttributes(bytes).attributes)
            if (raw.type == AttrType::data && raw.name.empty()) {
                replaceAttribute(bytes, std::size_t(raw.offset), std::size_t(raw.length), attribute);
                // The replacement may move what follows, so the offsets collected before it must
                // not be used again.
                return;
            }
        throw std::runtime_error("record without unnamed $DATA");
    });
}

// value is the offset of the $FILE_NAME value in the record. The offsets are collected once, so an
// edit must not change any length.
void ImageEditor::editFileNames(std::uint64_t record, const std::function<void(Bytes& record, std::size_t value)>& edit)
{
    editRecord(record, [&](Bytes& bytes) {
        for (const RawAttr& raw : rawAttributes(bytes).attributes)
            if (raw.type == AttrType::fileName && !raw.nonResident)
                edit(bytes, std::size_t(raw.offset) + ByteView(bytes).u16(std::size_t(raw.offset) + AttrField::valueOffset));
    });
}

// Looks only in the index root, so the directory must be small enough to keep the name there.
// Names are compared unit by unit, with case. The edit gets the offset of the entry and must leave
// the record's size alone.
void ImageEditor::editIndexEntry(std::uint64_t directory, const std::string& name,
                                 const std::function<void(Bytes& record, std::size_t entry)>& edit)
{
    const std::u16string wanted = utf16FromUTF8(name);
    editRecord(directory, [&](Bytes& bytes) {
        ByteView view(bytes);
        for (const RawAttr& raw : rawAttributes(bytes).attributes) {
            if (raw.type != AttrType::indexRoot || raw.name != "$I30")
                continue;
            std::size_t value = std::size_t(raw.offset) + view.u16(std::size_t(raw.offset) + AttrField::valueOffset);
            std::size_t header = value + IndexRoot::nodeAt;
            // The first entry's offset counts from the node header, not from the start of the
            // value.
            std::size_t p = header + view.u32(header + IndexNodeHeader::firstEntryAt);
            // The end entry carries no name, so its flag is tested before the key is read.
            while (!(view.u16(p + IndexEntryField::flags) & indexEntryIsEnd)) {
                Bytes key = view.bytes(p + IndexEntryField::key, view.u16(p + IndexEntryField::keyLength));
                if (nameUnits(key) == wanted) {
                    edit(bytes, p);
                    return;
                }
                p += view.u16(p + IndexEntryField::length);
            }
        }
        throw std::runtime_error("no entry " + name + " in the index root");
    });
}

void ImageEditor::editAttributeList(std::uint64_t record, const std::function<void(Bytes& list)>& edit)
{
    const MFTRecord parsed = m_volume->readRecord(record);
    std::optional<AttrStream> list = m_volume->stream(parsed.attributes, AttrType::attributeList, "");
    if (!list)
        throw std::runtime_error("record without $ATTRIBUTE_LIST");
    Bytes bytes = m_volume->read(*list, 0);
    const std::size_t length = bytes.size();
    edit(bytes);
    // The size fields and runs are not rewritten, so a list of another length would not match
    // them.
    if (bytes.size() != length)
        throw std::runtime_error("the edit changed the list's length");
    // A resident list lies in the record, so it is copied in through editRecord, which renews the
    // fixups.
    if (list->residentValue) {
        editRecord(record, [&](Bytes& recordBytes) {
            for (const RawAttr& raw : rawAttributes(recordBytes).attributes)
                if (raw.type == AttrType::attributeList) {
                    std::size_t value = std::size_t(raw.offset) +
                                        ByteView(recordBytes).u16(std::size_t(raw.offset) + AttrField::valueOffset);
                    std::copy(bytes.begin(), bytes.end(), recordBytes.begin() + std::ptrdiff_t(value));
                }
        });
        return;
    }
    // Byte by cluster: the list's clusters need not follow each other.
    const std::size_t cluster = std::size_t(m_volume->clusterSize());
    // With 4096-byte clusters, 5000 bytes are written as 4096 and 904. The volume is reopened
    // after the last part, so a half-written list is never parsed.
    for (std::size_t at = 0; at < bytes.size(); at += cluster) {
        const std::size_t count = std::min(cluster, bytes.size() - at);
        m_device->write(std::span<const std::uint8_t>(bytes.data() + at, count), streamPosition(list->runs, at));
    }
    reopen();
}

// Takes the LCN directly, without a stream's runs. Fixups in the cluster, as in index blocks, are
// left to the edit.
void ImageEditor::editCluster(std::uint64_t lcn, const std::function<void(Bytes&)>& edit)
{
    const std::uint64_t cluster = std::uint64_t(m_volume->clusterSize());
    Bytes bytes = m_device->read(lcn * cluster, std::ptrdiff_t(cluster));
    edit(bytes);
    m_device->write(bytes, lcn * cluster);
    reopen();
}
