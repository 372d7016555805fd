#pragma once
// Damaging a copy of an NTFS image on purpose, a few bytes at a time. The
// records, bitmaps and index entries are located through the engine; edits
// of record contents re-apply the update sequence, so they do not show as
// torn writes, unless the raw bytes are changed.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "extension/device/FileDevice.h"
#include "extension/ntfs/NTFSVolume.h"

class ImageEditor {
public:
    explicit ImageEditor(const std::filesystem::path& image);

    // A view of the volume as it is after the edits so far.
    brelvaro::ntfs::NTFSVolume& volume() { return *m_volume; }
    std::uint64_t record(const std::string& path) { return m_volume->lookup(path); }

    // Edits the fixed-up bytes of a record, then protects and writes them
    // (records 0 to 3 with their copy in $MFTMirr).
    void editRecord(std::uint64_t number, const std::function<void(brelvaro::device::Bytes&)>& edit);
    // Edits the bytes as they lie on disk; the update sequence is left alone.
    void editRawRecord(std::uint64_t number, const std::function<void(brelvaro::device::Bytes&)>& edit);
    void setRecordFlags(std::uint64_t number, std::uint16_t flags);
    // Edits the copy of one of the first records in $MFTMirr as it lies on disk.
    void editMirrorCopy(std::uint64_t number, const std::function<void(brelvaro::device::Bytes&)>& edit);

    bool mftBitmapBit(std::uint64_t record);
    void setMFTBitmapBit(std::uint64_t record, bool set);
    bool clusterBit(std::uint64_t cluster);
    void setClusterBit(std::uint64_t cluster, bool set);

    // The unnamed $DATA of a record, non-resident, rebuilt with these runs and sizes.
    void setData(std::uint64_t record, const brelvaro::ntfs::RunList& runs, std::uint64_t allocatedSize, std::uint64_t dataSize,
                 std::uint64_t initializedSize, std::uint16_t flags = 0);
    // The same with a mapping-pairs array given byte for byte, for run lists
    // the encoder would never write.
    void setDataMappingPairs(std::uint64_t record, const brelvaro::device::Bytes& pairs, std::uint64_t allocatedSize,
                             std::uint64_t dataSize, std::uint64_t initializedSize);
    brelvaro::ntfs::RunList dataRuns(std::uint64_t record) { return m_volume->dataStream(record).runs; }

    // Edits the bytes of one cluster as they lie on disk.
    void editCluster(std::uint64_t lcn, const std::function<void(brelvaro::device::Bytes&)>& edit);
    // Edits the value of a record's $ATTRIBUTE_LIST, resident or not; the
    // edit keeps its length.
    void editAttributeList(std::uint64_t record, const std::function<void(brelvaro::device::Bytes& list)>& edit);

    // Edits the entry of a name in a directory's $INDEX_ROOT; entry is its
    // offset in the record bytes.
    void editIndexEntry(std::uint64_t directory, const std::string& name,
                        const std::function<void(brelvaro::device::Bytes& record, std::size_t entry)>& edit);
    // Edits each resident $FILE_NAME of a record; value is its offset in the record bytes.
    void editFileNames(std::uint64_t record, const std::function<void(brelvaro::device::Bytes& record, std::size_t value)>& edit);

private:
    std::uint64_t streamPosition(const brelvaro::ntfs::RunList& runs, std::uint64_t offset);
    void changeStreamBit(std::uint64_t owner, std::uint32_t type, std::uint64_t bit, std::optional<bool> set,
                         bool& was);
    void replaceData(std::uint64_t record, const brelvaro::device::Bytes& attribute);
    void reopen();

    std::shared_ptr<brelvaro::device::FileDevice> m_device;
    std::unique_ptr<brelvaro::ntfs::NTFSVolume> m_volume;
};
