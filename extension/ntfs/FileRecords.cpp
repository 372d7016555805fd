// Loading a file's records through its attribute list, finding the pieces of
// its attributes, the list that goes with a layout, and the writes that put
// a new layout on disk.
#include "extension/ntfs/FileRecords.h"

#include <algorithm>

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/ClusterAllocator.h"
#include "extension/ntfs/FileReference.h"
#include "extension/ntfs/RecordAllocator.h"
#include "extension/ntfs/RecordEncoding.h"
#include "extension/ntfs/RecordStore.h"
#include "extension/ntfs/RunList.h"
#include "extension/ntfs/VolumeMachinery.h"

namespace brelvaro::ntfs {

FileRecords::FileRecords(VolumeMachinery& volume, std::uint64_t base, const device::Bytes& baseBytes)
    : m_volume(volume), m_base(base)
{
    // Loading only reads, so when it throws and the destructor does not run, nothing taken is left
    // behind.
    load(baseBytes);
}

FileRecords::~FileRecords()
{
    if (m_committed)
        return;
    // A layout that never reached the disk gives back what it took; nothing
    // on disk refers to it. Failures here only lose space.
    for (const Extension& extension : m_extensions) {
        if (!extension.fresh)
            continue;
        // Caught per record, so one failure does not keep the later records or the list's clusters
        // from being given back; an exception leaving a destructor would end the program.
        try {
            m_volume.recordAllocator().mark(extension.number, false);
        } catch (const device::NTFSError&) {
        }
    }
    try {
        if (!m_freshListPieces.empty())
            m_volume.clusters().release(m_freshListPieces);
    } catch (const device::NTFSError&) {
    }
}

void FileRecords::load(const device::Bytes& baseBytes)
{
    MFTRecord parsed = parseRecord(baseBytes, m_base);
    auto list = std::find_if(parsed.attributes.begin(), parsed.attributes.end(),
                             [](const Attribute& a) { return a.type == AttrType::attributeList; });
    // Without a list the base record is the whole file: m_list and m_extensions stay empty, and
    // the other methods then see the base alone.
    if (list == parsed.attributes.end())
        return;
    m_listed = true;
    if (list->isResident()) {
        m_list = AttributeList::parse(*list->residentValue);
    } else {
        // The size comes from disk and is bounded before the value is read into memory.
        if (list->dataSize > AttributeList::maxBytes)
            throw device::NTFSError::corrupt("Attributliste zu groß");
        std::optional<AttrStream> stream = streamOf({*list}, AttrType::attributeList, list->name);
        m_list = AttributeList::parse(m_volume.records().read(*stream, 0));
        // Kept for releaseAfterBase(): the base record on disk refers to these clusters until the
        // new one is written.
        m_oldListPieces = piecesOf(list->runs);
    }
    for (std::uint64_t number : m_list.extensionRecords(m_base)) {
        Extension extension;
        extension.number = number;
        extension.bytes = m_volume.records().readRecordBytes(number);
        device::ByteView header(extension.bytes);
        const bool inUse = header.u16(RecordField::flags) & recordInUse;
        // A named record must be in use and point back to this base. Otherwise a damaged list
        // would let a change to this file free or replace a record belonging to another. The
        // record number is compared, not the sequence.
        if (!inUse || FileReference::unpack(header.u64(RecordField::baseReference)).record != m_base)
            throw device::NTFSError::corrupt("Attributliste nennt fremden MFT-Eintrag " + std::to_string(number));
        m_extensions.push_back(std::move(extension));
    }
}

std::vector<std::uint64_t> FileRecords::extensionNumbers() const
{
    std::vector<std::uint64_t> numbers;
    for (const Extension& extension : m_extensions)
        numbers.push_back(extension.number);
    return numbers;
}

std::vector<FileRecords::Piece> FileRecords::piecesIn(std::uint64_t number, const device::Bytes& bytes, std::uint32_t type,
                                                      std::string_view name) const
{
    std::vector<Piece> found;
    // The parsed record is a temporary that lives as long as the loop, so its attributes can be
    // moved out instead of copied.
    for (Attribute& attribute : parseRecord(bytes, number).attributes)
        if (attribute.type == type && attribute.name == name)
            found.push_back({number, std::move(attribute)});
    return found;
}

std::vector<FileRecords::Piece> FileRecords::pieces(const device::Bytes& base, std::uint32_t type,
                                                    std::string_view name) const
{
    // The base comes from the caller because this object keeps no copy of it; the extension
    // records come from m_extensions, including any not yet written.
    std::vector<Piece> found = piecesIn(m_base, base, type, name);
    for (const Extension& extension : m_extensions) {
        std::vector<Piece> more = piecesIn(extension.number, extension.bytes, type, name);
        found.insert(found.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    // Stable, so pieces with the same start stay in the order base record first, then extensions
    // as listed.
    std::stable_sort(found.begin(), found.end(),
                     [](const Piece& a, const Piece& b) { return a.attribute.startVCN < b.attribute.startVCN; });
    return found;
}

std::optional<Attribute> FileRecords::assembled(const device::Bytes& base, std::uint32_t type, std::string_view name) const
{
    std::vector<Piece> found = pieces(base, type, name);
    if (found.empty())
        return std::nullopt;
    Attribute whole = found.front().attribute;
    // A resident attribute cannot be split, and a first piece starting past VCN 0 means the
    // beginning is missing. A type held several times under one name, as $FILE_NAME is for a file
    // with several names, therefore cannot be asked for here; use pieces().
    if (whole.isResident() || whole.startVCN != 0) {
        if (found.size() > 1 || whole.startVCN != 0)
            throw device::NTFSError::corrupt("Attributteile passen nicht zusammen");
        return whole;
    }
    // The first VCN after the runs so far. With runs at VCN 0 for 16 clusters and at 16 for 8,
    // next is 24, and the following piece must start there.
    std::uint64_t next = whole.runs.empty() ? 0 : whole.runs.back().vcn + whole.runs.back().length;
    for (std::size_t i = 1; i < found.size(); ++i) {
        const Attribute& piece = found[i].attribute;
        // Pieces follow one another without gap or overlap.
        if (piece.isResident() || piece.startVCN != next)
            throw device::NTFSError::corrupt("Attributteile passen nicht zusammen");
        whole.runs.insert(whole.runs.end(), piece.runs.begin(), piece.runs.end());
        // A piece without runs adds nothing and leaves the expected start unchanged.
        if (!piece.runs.empty())
            next = piece.runs.back().vcn + piece.runs.back().length;
    }
    return whole;
}

bool FileRecords::namesInBase() const
{
    // Answers from the loaded list without parsing any record; an empty list, as for a file
    // without one, gives true.
    return std::all_of(m_list.entries().begin(), m_list.entries().end(), [&](const AttributeListEntry& entry) {
        return entry.type != AttrType::fileName || entry.record.record == m_base;
    });
}

void FileRecords::bringNamesIntoBase(VolumeMachinery& volume, std::uint64_t base, device::Bytes& baseBytes)
{
    if (!hasAttributeList(baseBytes))
        return;
    FileRecords records(volume, base, baseBytes);
    if (records.namesInBase())
        return;
    // The change is made on a copy: if gathering or writing throws, the caller's bytes stay as
    // they were and the destructor gives back what was taken.
    device::Bytes gathered = baseBytes;
    records.gatherNames(gathered);
    records.writeBeforeBase();
    volume.records().writeRecord(base, gathered);
    records.releaseAfterBase();
    baseBytes = std::move(gathered);
}

std::optional<RepeatedSizes> FileRecords::dataSizes(VolumeMachinery& volume, std::uint64_t base,
                                                    const device::Bytes& baseBytes)
{
    if (!hasAttributeList(baseBytes))
        return repeatedSizes(baseBytes);
    // The temporary FileRecords takes no records or clusters, so its destructor has nothing to
    // give back; the assembled attribute is a copy that outlives it.
    std::optional<Attribute> data = FileRecords(volume, base, baseBytes).assembled(baseBytes, AttrType::data, "");
    if (!data)
        return std::nullopt;
    // A resident value has no clusters, so its allocated size is its length rounded up to 8 bytes:
    // 13 gives 20 / 8 * 8 = 16.
    if (data->isResident())
        return RepeatedSizes{(data->residentValue->size() + 7) / 8 * 8, data->residentValue->size()};
    return RepeatedSizes{data->allocatedSize, data->dataSize};
}

void FileRecords::writeBase(VolumeMachinery& volume, std::uint64_t base, device::Bytes bytes)
{
    if (!hasAttributeList(bytes)) {
        volume.records().writeRecord(base, bytes);
        return;
    }
    // The list as the disk holds it: a caller's older copy of the record
    // may name list clusters an earlier write has given back.
    FileRecords records(volume, base, volume.records().readRecordBytes(base));
    // Rebuilds the list inside the caller's new bytes, while the extension records and old list
    // clusters are those loaded from disk.
    records.relist(bytes);
    records.writeBeforeBase();
    volume.records().writeRecord(base, bytes);
    records.releaseAfterBase();
}

void FileRecords::writeBeforeBase()
{
    for (const Extension& extension : m_extensions)
        if (extension.fresh)
            m_volume.records().writeRecord(extension.number, extension.bytes);
    if (!m_freshListPieces.empty()) {
        const std::uint64_t cluster = m_volume.records().clusterBytes();
        device::Bytes padded = m_listValue;
        // Filled with zeros to whole clusters, the same count setList() allocated: 5000 bytes at
        // 4096 per cluster make 2 clusters, 8192 bytes.
        padded.resize((padded.size() + cluster - 1) / cluster * cluster, 0);
        m_volume.records().writeRuns(m_listRuns, 0, padded);
    }
}

void FileRecords::releaseAfterBase()
{
    // Set before anything that can throw. The base record on disk now refers to the fresh records
    // and clusters, and the destructor must not give them back even if a release below fails.
    m_committed = true;
    for (Extension& extension : m_extensions)
        extension.fresh = false;
    m_freshListPieces.clear();
    for (std::uint64_t number : m_released) {
        // Written as free before its bit is cleared, so the record is not up for allocation while
        // it still reads as in use.
        writeAsFree(number);
        m_volume.recordAllocator().mark(number, false);
    }
    m_released.clear();
    // Given back only after a new layout; otherwise they are merely forgotten and stay allocated.
    if (m_laidOut && !m_oldListPieces.empty())
        m_volume.clusters().release(m_oldListPieces);
    m_oldListPieces.clear();
}

std::vector<ClusterPiece> FileRecords::extensionClusters() const
{
    // Reads the runs from m_extensions, so it has to be called before those are cleared.
    std::vector<ClusterPiece> clusters;
    for (const Extension& extension : m_extensions)
        for (const Attribute& attribute : parseRecord(extension.bytes, extension.number).attributes)
            for (const ClusterPiece& piece : piecesOf(attribute.runs))
                clusters.push_back(piece);
    return clusters;
}

void FileRecords::freeExtensionsAfterBase()
{
    // The records go out as free before their clusters and bits: a cut in
    // between loses space, never shares it.
    const std::vector<ClusterPiece> clusters = extensionClusters();
    // Clusters and numbers are collected first because m_extensions is emptied next. Only what the
    // extension records map is released here; the runs in the base record, those of a non-resident
    // list included, are not.
    m_released = extensionNumbers();
    m_extensions.clear();
    m_oldListPieces.clear();
    for (std::uint64_t number : m_released) {
        writeAsFree(number);
    }
    m_volume.clusters().release(clusters);
    for (std::uint64_t number : m_released)
        m_volume.recordAllocator().mark(number, false);
    m_released.clear();
    m_committed = true;
}

void FileRecords::writeAsFree(std::uint64_t number)
{
    device::Bytes bytes = m_volume.records().readRecordBytes(number);
    const std::uint16_t sequence = device::ByteView(bytes).u16(RecordField::sequence);
    device::setU16(bytes, std::uint16_t(device::ByteView(bytes).u16(RecordField::flags) & ~recordInUse), RecordField::flags);
    // A new sequence makes references to the record's former use stale. Zero is skipped: 7 becomes
    // 8, while 0xFFFF and 0 both become 1.
    device::setU16(bytes, sequence == 0xFFFF || sequence == 0 ? 1 : std::uint16_t(sequence + 1), RecordField::sequence);
    m_volume.records().writeRecord(number, bytes);
}

AttributeList FileRecords::listOf(const device::Bytes& base) const
{
    AttributeList list;
    auto add = [&](std::uint64_t number, const device::Bytes& bytes) {
        // The sequence is taken from the record's own bytes, so a new extension must already carry
        // its final one when the list is made.
        const FileReference reference(number, device::ByteView(bytes).u16(RecordField::sequence));
        RawAttributes listed = rawAttributes(bytes);
        MFTRecord parsed = parseRecord(bytes, number);
        // Both parses walk the same record, so index i means the same attribute in each: the raw
        // one gives the offset, the parsed one the starting VCN.
        for (std::size_t i = 0; i < listed.attributes.size(); ++i) {
            const RawAttr& raw = listed.attributes[i];
            // The list does not name itself.
            if (raw.type == AttrType::attributeList)
                continue;
            // The instance number tells apart attributes of one record that share type and name,
            // such as several $FILE_NAME.
            const std::uint16_t instance = device::ByteView(bytes).u16(std::size_t(raw.offset) + AttrField::instance);
            list.insert({raw.type, raw.name, parsed.attributes[i].startVCN, reference, instance});
        }
    };
    add(m_base, base);
    for (const Extension& extension : m_extensions)
        add(extension.number, extension.bytes);
    return list;
}

void FileRecords::setList(device::Bytes& base, const AttributeList& list)
{
    // The former list goes first, so that the space it held counts as free for the new one.
    removeFrom(base, AttrType::attributeList, "");
    // Clusters from an earlier call in the same change were never referred to on disk and can go
    // at once; those in m_oldListPieces must wait for the base record.
    if (!m_freshListPieces.empty()) {
        m_volume.clusters().release(m_freshListPieces);
        m_freshListPieces.clear();
    }
    if (list.empty())
        return;
    // Kept in a member because writeBeforeBase() writes it to the clusters later; here only the
    // attribute describing them enters the base record.
    m_listValue = list.encode();
    device::Bytes resident = encodeResidentAttribute(AttrType::attributeList, "", m_listValue, 0, false);
    if (resident.size() <= freeBytes(base)) {
        insertAttribute(resident, base, &m_volume.records().upcase());
        return;
    }
    // Too long for the base record: the list takes clusters of its own.
    const std::uint64_t cluster = m_volume.records().clusterBytes();
    const std::uint64_t count = (m_listValue.size() + cluster - 1) / cluster;
    m_freshListPieces = m_volume.clusters().allocate(count, 0, true);
    m_listRuns.clear();
    mergePiecesIntoRuns(m_listRuns, m_freshListPieces);
    device::Bytes nonResident = encodeNonResidentAttribute(cluster, AttrType::attributeList, "", m_listRuns, count * cluster,
                                                   m_listValue.size(), m_listValue.size(), 0);
    // When this throws, the base bytes have already lost their former list and should be dropped;
    // the clusters just allocated are in m_freshListPieces, and the destructor releases them.
    if (nonResident.size() > freeBytes(base))
        throw device::NTFSError::unsupported("MFT-Eintrag voll (Attributliste passt nicht in den Basiseintrag)");
    insertAttribute(nonResident, base, &m_volume.records().upcase());
}

} // namespace brelvaro::ntfs
