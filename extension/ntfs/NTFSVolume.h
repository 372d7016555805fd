#pragma once
// The engine object of one open NTFS volume. Opening reads the boot sector
// and MFT record 0; everything else is read on demand. Owns the up-case
// table, the RecordStore that every read and write through run lists passes
// and that keeps the caches over them, and, once prepared for writing, the
// ClusterAllocator of the free space. Shares the device, and must be its
// only writer while open; has no lock of its own, so callers serialise every
// change. Reading records, attributes and contents (readRecord,
// currentRecord, allAttributes, stream, readInto, info, linkTarget,
// readStream, streamNames, seekData) may run on several threads at once
// while nothing changes; the rest, the directory index among it, one at a
// time. Operations on a file take its FileReference: one that carries a
// sequence number is refused as stale when the record no longer holds that
// file, before anything is read or written for it.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "extension/device/BlockDevice.h"
#include "extension/device/Clock.h"
#include "extension/ntfs/AttrStream.h"
#include "extension/ntfs/AttributeList.h"
#include "extension/ntfs/ClusterAllocator.h"
#include "extension/ntfs/ClusterPiece.h"
#include "extension/ntfs/Collation.h"
#include "extension/ntfs/DirEntry.h"
#include "extension/ntfs/FileReference.h"
#include "extension/ntfs/IndexEntry.h"
#include "extension/ntfs/MFTRecord.h"
#include "extension/ntfs/RecordAllocator.h"
#include "extension/ntfs/RecordStore.h"
#include "extension/ntfs/VolumeInformation.h"
#include "extension/ntfs/VolumeLabel.h"
#include "extension/ntfs/VolumeMachinery.h"
#include "extension/ntfs/VolumeMarks.h"

namespace brelvaro::ntfs {

class ClusterReservation;
class DirIndex;
class FileRecords;
struct NameAttr;
struct ReparsePoint;

class NTFSVolume final : public VolumeMachinery {
public:
    struct FileInfo {
        std::uint64_t number = 0;
        bool isDirectory = false;
        std::uint64_t size = 0;
        std::uint64_t allocated = 0;
        device::Date created;
        device::Date modified;
        device::Date changed;
        device::Date accessed;
        std::ptrdiff_t linkCount = 1;
        std::uint64_t parent = 5;
        std::uint32_t windowsAttributes = 0;
    };

    static constexpr std::uint64_t rootRecord = 5;
    // Longest attribute list we follow; real ones stay far below.
    static constexpr std::uint64_t maxAttributeListBytes = AttributeList::maxBytes;
    // NTFS addresses no more clusters than this; larger claims are refused at open.
    static constexpr std::uint64_t maxClusters = std::uint64_t(1) << 32;

    explicit NTFSVolume(std::shared_ptr<device::BlockDevice> device, const device::Clock& clock = device::SystemClock::shared());

    // What a formatter knows of the volume it has just laid down. The volume
    // built from it reads nothing, takes these values as they are and is
    // writable at once; everything not listed starts as on a fresh open.
    struct FormattedLayout {
        std::shared_ptr<device::BlockDevice> device;
        std::int64_t bytesPerSector = 512;
        std::int64_t clusterSize = 4096;
        std::int64_t mftRecordSize = 1024;
        std::int64_t indexRecordSize = 4096;
        std::uint64_t totalSectors = 0;
        std::uint64_t mftLCN = 0;
        std::uint64_t serialNumber = 0;
        RunList mftRuns;
        std::uint64_t mftSize = 0;
        UpcaseTable upcase;
        std::vector<std::uint8_t> clusterBits;
        RunList bitmapRuns;
        std::uint64_t allocCursor = 0;
        std::uint64_t freeClusterCount = 0;
    };
    // For formatters only: nothing checks the layout against the disk.
    explicit NTFSVolume(FormattedLayout layout, const device::Clock& clock = device::SystemClock::shared());
    // The allocator writes through the volume it belongs to.
    NTFSVolume(const NTFSVolume&) = delete;
    NTFSVolume& operator=(const NTFSVolume&) = delete;

    device::BlockDevice& device() const { return *m_device; }
    std::int64_t bytesPerSector() const { return m_bytesPerSector; }
    std::int64_t clusterSize() const { return m_clusterSize; }
    std::int64_t mftRecordSize() const { return m_mftRecordSize; }
    std::int64_t indexRecordSize() const { return m_indexRecordSize; }
    std::uint64_t totalSectors() const { return m_totalSectors; }
    std::uint64_t mftLCN() const { return m_mftLCN; }
    std::uint64_t serialNumber() const { return m_serialNumber; }
    bool markedDirty() const { return m_markedDirty; }
    bool isWritable() const { return m_records.isWritable(); }
    std::uint64_t totalBytes() const { return m_totalSectors * std::uint64_t(m_bytesPerSector); }
    std::uint64_t mftRecordCount() const { return m_records.recordCount(); }
    std::uint64_t totalClusters() const { return totalBytes() / std::uint64_t(m_clusterSize); }
    const RunList& mftRuns() const { return m_records.mftRuns(); }
    std::uint64_t mftSize() const { return m_records.mftSize(); }
    const UpcaseTable& upcase() const { return m_upcase; }
    // The machinery behind the operations (see VolumeMachinery), for the
    // volume's helpers and for callers that need raw records: the checker,
    // the formatter, tools and tests. Its writes refuse a volume that is not
    // prepared for writing.
    RecordStore& records() override { return m_records; }
    RecordAllocator& recordAllocator() override { return m_recordAllocator; }
    // The free space as write preparation loaded it and allocations changed it since.
    ClusterAllocator& clusters() override { return m_clusters; }
    const ClusterAllocator& clusters() const { return m_clusters; }
    std::optional<std::uint64_t> recordNamed(std::uint64_t directory, std::string_view name) override;
    // Counts the writes the volume has made; the same count twice means the
    // device holds what it held.
    std::uint64_t writeCount() const { return m_records.writeCount(); }

    // Streams.
    std::optional<AttrStream> stream(const std::vector<Attribute>& attributes, std::uint32_t type,
                                     std::string_view name) const;
    AttrStream dataStream(std::uint64_t record);
    // count absent: to the end of the stream.
    device::Bytes read(const AttrStream& stream, std::uint64_t offset, std::optional<std::int64_t> count = std::nullopt);
    // The same into the caller's buffer, for loops that reuse one; reads at
    // most out.size() bytes and returns how many it stored.
    std::size_t readInto(const AttrStream& stream, std::uint64_t offset, std::span<std::uint8_t> out);
    std::optional<device::Bytes> readStream(FileReference file, std::string_view name);
    std::vector<std::string> streamNames(FileReference file);

    // Records.
    MFTRecord readRecord(std::uint64_t number);
    std::vector<Attribute> allAttributes(const MFTRecord& record);
    // The same, taking the record's own attributes instead of copying them.
    std::vector<Attribute> allAttributes(MFTRecord&& record) override;

    // The file that record holds now; stale when the record is free.
    FileReference current(std::uint64_t record);
    // The base record of file; stale when the record is free, holds another
    // file than the reference names, or belongs to another file's record.
    MFTRecord currentRecord(FileReference file);
    // The same check from the record's header alone, for callers that need no attributes.
    void requireCurrent(FileReference file);

    // File and volume information.
    FileInfo info(std::uint64_t record);
    // The same of a record the caller has just read, so that it is parsed once.
    FileInfo info(MFTRecord&& record);
    std::string volumeName();
    // The NTFS version and the volume flags; corrupt when $Volume holds none.
    VolumeInformation volumeVersion();
    // Stores name as the label, as given (callers clean it); invalidName
    // beyond the 128 UTF-16 units $VOLUME_NAME holds.
    static constexpr std::size_t maxVolumeNameUnits = VolumeLabel::maxNameUnits;
    void setVolumeName(std::string_view name);
    std::uint64_t freeBytes();

    // Directories.
    void loadUpcase() override;
    std::vector<DirEntry> list(std::uint64_t directory, bool includeDOSNames);
    // How find() compares names: exact takes only the entry of these very
    // UTF-16 units (the one a remove or rename of that spelling means),
    // ignoringCase the first whose name matches through the up-case table.
    enum class Match { exact, ignoringCase };
    std::optional<DirEntry> find(FileReference directory, std::string_view name, Match match = Match::ignoringCase);
    std::uint64_t lookup(std::string_view path);

    // Writing. Every call has put its bytes on the device when it returns.
    // Refuses unsafe volumes; loads the allocation state and resets the journal.
    // A volume Windows hibernated (or left in its fast startup) is refused,
    // unless asked to remove hiberfil.sys: Windows then starts afresh, and
    // the hibernated session is lost.
    enum class Hibernation { refuse, removeHibernationFile };
    void prepareForWriting(Hibernation hibernation = Hibernation::refuse);
    // Whether preparing removed hiberfil.sys.
    bool removedHibernationFile() const { return m_removedHibernationFile; }
    // Catches up lagging directory entries and asks the device for
    // durability; throws io when the device cannot give it.
    void flush();
    // Sets or clears the dirty bit of $VOLUME_INFORMATION, for a repair that
    // has left nothing to mend; writes record 3 (and its mirror copy).
    void setMarkedDirty(bool dirty);
    // The first records whose copy in $MFTMirr differs from them; write
    // preparation puts each in step, from whichever of the two reads whole.
    std::vector<std::uint64_t> mirrorDifferences();
    // The dirty bit as record 3 holds it now; needs no preparation.
    bool dirtyOnDisk();
    // Our driver's own mark that a session of it has the volume open for
    // writing (see VolumeInformation), as record 3 holds it now. Armed after
    // preparation, the mark is written and made durable before the first
    // write of anything else reaches the device; clearDriverMark() takes it
    // away at a clean unmount. A mark found at mount tells of a session
    // that ended without one.
    bool driverMarkOnDisk();
    void markDriverUseAtFirstWrite();
    void clearDriverMark();

    // The volume's own files: records 0 to 23 other than the root, and
    // $Extend with everything below it. No operation changes them, for
    // anyone: not their names, contents, sizes, times or streams, nor what
    // a directory among them holds. A change edits record's entry in
    // directory; a change of what a directory holds passes the directory as
    // both. Reading them stays open.
    bool isProtected(std::uint64_t directory, std::uint64_t record);
    // Throws notPermitted when isProtected(directory, record).
    void requireUnprotected(std::uint64_t directory, std::uint64_t record);
    void requireUnprotected(std::uint64_t record) { requireUnprotected(record, record); }

    // Namespace changes on a prepared volume. Names are stored in the POSIX
    // namespace.
    static void validateName(std::string_view name);
    // The UTF-16 units of a name to store or to look up; nameTooLong beyond
    // the 255 units an entry holds, whatever the operation.
    static constexpr std::size_t maxNameUnits = 255;
    static std::u16string entryName(std::string_view name);
    FileReference create(FileReference directory, std::string_view name, bool isDirectory);
    // Gives a file one more name (a hard link) in directory. Directories
    // take none (notPermitted); a file at 1,024 names, or whose record holds
    // no further one, is refused as tooManyLinks.
    void link(FileReference file, FileReference directory, std::string_view name);
    // Symbolic links (VolumeSymlinks.cpp): a new file whose reparse point
    // holds target, stored as LinkTarget.h says; a directory when target
    // names one of the volume's directories.
    FileReference symlink(FileReference directory, std::string_view name, std::string_view target);
    // The record's reparse point, none when it has none; corrupt when its data is damaged.
    std::optional<ReparsePoint> reparsePoint(const MFTRecord& record);
    // Where a symbolic link or junction leads, as the host sees it; none for other records.
    std::optional<std::string> linkTarget(const MFTRecord& record);
    std::optional<std::string> linkTarget(std::uint64_t record);
    void remove(FileReference directory, std::string_view name);
    // What rename() does when the new name is another file's: refuse it
    // (exists), or replace a file by a file or an empty directory by a
    // directory; a file over a directory is refused as isDirectory, a
    // directory over a file as notDirectory, a directory over one that is
    // not empty as notEmpty. The name is looked up here, once: callers do
    // not look for the file it stands for first.
    enum class ExistingName { refuse, replace };
    // What became of the file a rename replaced: freed with its last name,
    // kept in use without names because keepOpen said its caller still has
    // it open (until releaseUnlinked()), or still named elsewhere.
    struct Replacement {
        enum class Outcome { freed, keptOpen, stillNamed };
        FileReference file;
        Outcome outcome = Outcome::freed;
    };
    // Every check comes before the first write. Returns the replaced file, if any.
    std::optional<Replacement> rename(FileReference from, std::string_view name, FileReference to,
                                      std::string_view newName, ExistingName existingName = ExistingName::refuse,
                                      const std::function<bool(FileReference)>& keepOpen = {});
    // remove() for a file that is still open: when the name was its last,
    // the record stays in use without names (true) until releaseUnlinked().
    bool unlink(FileReference directory, std::string_view name);
    // Frees a record that unlink() left without names, with its clusters.
    void releaseUnlinked(std::uint64_t record);
    // For a record in use that no directory lists, whatever names it keeps:
    // frees it with its clusters, or gives it name in directory as its only
    // name (the record first, then the entry). The caller has made sure that
    // no directory lists it.
    void releaseUnlisted(std::uint64_t record);
    void adoptUnlisted(std::uint64_t record, std::uint64_t directory, std::string_view name);
    // Writes a record whose clusters changed while its data stayed (given
    // back past the end, or the content moved out of the record) and
    // refreshes the sizes that its $FILE_NAMEs and directory entries
    // repeat; the times stay as they are.
    void touchAfterAllocationChange(std::uint64_t record, device::Bytes bytes);
    // Directory entries repeat a file's times and sizes. A host whose files
    // are written in many small pieces lets them lag behind the records, so
    // that a data write costs no index write: they catch up together, a
    // directory's blocks written once, at flush(), when 1,024 files are
    // behind, or at the first change or catchUpWhenDue() 5 seconds after
    // they fell behind. A cut meanwhile leaves older copies, which a check notes.
    // A directory's times move with its index, as entries are made, removed
    // and renamed in it; its own entry in its parent always lags behind them.
    static constexpr std::size_t maxLaggingFiles = 1024;
    static constexpr double maxLagSeconds = 5;
    void letEntriesLag(bool lag) { m_entriesLag = lag; }
    void updateLaggingEntries();
    // Only the entries of this record, when they lag.
    void updateLaggingEntries(std::uint64_t record);
    void catchUpWhenDue();

    // File contents. Small contents stay resident (up to 700 bytes); writes
    // grow the allocation by doubling, capped at 16 MiB a step.
    void write(FileReference file, std::uint64_t offset, std::span<const std::uint8_t> data);
    void setSize(FileReference file, std::uint64_t size, bool trimOnly);
    void trimAllocation(FileReference file);
    // Turns the whole clusters in [offset, offset + length) into a hole and
    // frees them, zeroing the bytes of partial clusters; the size stays.
    void punchHole(FileReference file, std::uint64_t offset, std::uint64_t length);
    // The first offset from offset on that holds data (or, with hole, the
    // first in a hole; the end of the data counts as one); none past the end.
    std::optional<std::uint64_t> seekData(FileReference file, std::uint64_t offset, bool hole);
    // Absent dates stay as they are; the record-changed time follows "modified".
    void setTimes(FileReference file, std::optional<device::Date> created, std::optional<device::Date> modified,
                  std::optional<device::Date> accessed);
    // Creates or replaces a named stream; absent data deletes it.
    void setStream(FileReference file, std::string_view name, std::optional<device::Bytes> data);

    // Consistency check; read-only. Defined with CheckResult in check/ (brelvaro_check).
    struct CheckResult;
    CheckResult check(bool strictSizes);

private:
    // The machinery as the volume's own files call it: the store's reads and
    // writes, the allocators on a writable volume, a record and an attribute
    // encoded in this volume's sizes.
    using RecordSlot = RecordAllocator::Slot;
    // Reads count bytes at a stream offset; holes and bytes past the last run read as zeros.
    device::Bytes readRuns(const RunList& runs, std::uint64_t offset, std::size_t count)
    {
        return m_records.readRuns(runs, offset, count);
    }
    // RecordStore::readRecordBytes().
    device::Bytes readRecordBytes(std::uint64_t number) { return m_records.readRecordBytes(number); }
    device::Bytes newRecordBuffer(std::uint64_t number, std::uint16_t sequence, std::uint16_t flags) const;
    device::Bytes encodeNonResidentAttribute(std::uint32_t type, std::string_view name, const RunList& runs,
                                             std::uint64_t allocatedSize, std::uint64_t dataSize,
                                             std::uint64_t initializedSize, std::uint16_t flags) const;
    // RecordStore::writeRuns() and writeRecord().
    void writeRuns(const RunList& runs, std::uint64_t offset, std::span<const std::uint8_t> data)
    {
        m_records.writeRuns(runs, offset, data);
    }
    void writeRecord(std::uint64_t number, const device::Bytes& bytes) { m_records.writeRecord(number, bytes); }
    // ClusterAllocator::allocate() and release() on a writable volume.
    std::vector<ClusterPiece> allocateClusters(std::uint64_t count, std::uint64_t near, bool useCursor)
    {
        requireWritable();
        return m_clusters.allocate(count, near, useCursor);
    }
    void freeClusters(const std::vector<ClusterPiece>& pieces)
    {
        requireWritable();
        m_clusters.release(pieces);
    }
    // RecordAllocator::allocate() and mark().
    RecordSlot allocateRecord() { return m_recordAllocator.allocate(); }
    void markRecord(std::uint64_t number, bool inUse) { m_recordAllocator.mark(number, inUse); }
    // Frees space in a record for a longer name; reloads bytes from disk.
    void makeRoom(std::uint64_t record, device::Bytes& bytes, bool isDirectory);
    // The same by moving attributes out to extension records.
    void moveAttributesOut(std::uint64_t record, device::Bytes& bytes);
    // touchAfterAllocationChange() for a record whose data changed: the
    // times follow as well.
    void touchAfterDataChange(std::uint64_t record, device::Bytes bytes);

    // create() of a file or directory, or of a file with this reparse point.
    FileReference createRecord(std::uint64_t directory, std::string_view name, bool isDirectory,
                               const ReparsePoint* reparse);
    // Puts a new record's reparse point in it, or, when the record has no
    // room, in clusters of its own: those are returned, with their content
    // written.
    std::vector<ClusterPiece> placeReparsePoint(device::Bytes& record, const ReparsePoint& point);
    // Whether a relative target names a directory of the volume, seen from directory.
    bool leadsToDirectory(std::uint64_t directory, std::string_view target);
    // Takes a record that is about to be freed out of $Extend\$Reparse's list.
    void unlistReparsePoint(const MFTRecord& parsed);
    void keepReparseList(const std::function<void()>& change);
    // The user record that name in directory leads to; notFound when there is
    // none, notPermitted for the volume's own files. Shared by remove() and unlink().
    std::uint64_t recordToRemove(DirIndex& index, std::uint64_t directory, std::string_view name,
                                 std::u16string_view units);
    // Takes the names out of the index and commits with the directory's new
    // times; on failure the index rolls back when the caller drops it.
    void removeEntries(DirIndex& index, const std::vector<NameAttr>& names);
    // Enters fileName, a new name of the record that reference names, into
    // the index of directory and commits with the directory's new times. When
    // the commit fails the index rolls back and, unless the entry reached the
    // disk all the same, undo runs (its own failure is passed over) while the
    // error goes on.
    void enterName(DirIndex& index, std::uint64_t directory, const device::Bytes& fileName, std::uint64_t reference,
                   std::uint64_t time, const std::function<void()>& undo);
    // Writes the record as free before its clusters and its bit are released,
    // so that a failure in between loses space but never shares clusters.
    void freeRecord(std::uint64_t record, device::Bytes& bytes, const MFTRecord& parsed);
    // Brings the directory entries in step with the times and sizes of the
    // record's $FILE_NAMEs, at once or, while entries lag, later.
    void entriesFollow(std::uint64_t record, const device::Bytes& bytes);
    void noteLagging(std::uint64_t record, const device::Bytes& bytes);
    // After a commit that changed the directory's entries and times.
    void directoryEntryLags(const DirIndex& index);
    // changeTime absent: the allocation changed, not the data.
    void writeWithSizes(std::uint64_t record, device::Bytes bytes, std::optional<std::uint64_t> changeTime);
    void refreshEntries(const std::vector<NameAttr>& names);
    // The entries of these records (number -> sequence number), where the record is still that file.
    void updateEntriesOf(const std::map<std::uint64_t, std::uint16_t>& due);
    // setStream() of a file with an attribute list, and the step that puts
    // a stream (or none) wherever the file's records have room.
    void setListedStream(std::uint64_t record, device::Bytes& bytes, std::string_view name, const std::optional<device::Bytes>& data);
    void placeStreamOutside(std::uint64_t record, device::Bytes& bytes, std::string_view name,
                            const std::optional<device::Bytes>& attribute, const std::vector<ClusterPiece>& oldPieces);
    // The record of a file and its unnamed $DATA, raw and parsed. A file
    // whose data lives in extension records, or has to move there, has its
    // records: then bytes is its base record, raw is unused and data the
    // attribute whole.
    struct FileData {
        std::uint64_t number = 0;
        device::Bytes bytes;
        RawAttr raw;
        Attribute data;
        std::shared_ptr<FileRecords> records;
    };
    FileData openFileData(std::uint64_t record);
    void placeData(FileData& file, const device::Bytes& attribute);
    // Writes the file's records, extension records before the base, and
    // refreshes what the names repeat; dataChanged false: only the clusters changed.
    void finishFileData(FileData& file, bool dataChanged);
    std::vector<ClusterPiece> allocateAfterRuns(ClusterReservation& reserved, const RunList& runs, std::uint64_t count);
    void zeroRange(const RunList& runs, std::uint64_t from, std::uint64_t to);
    bool keptResident(FileData& file, const device::Bytes& value);
    // Gives the holes that [offset, end) touches exactly the clusters it
    // needs, zeroed where the bytes do not cover them.
    void fillHoles(ClusterReservation& reserved, RunList& runs, std::uint64_t offset, std::uint64_t end);
    // The stream flags for these runs: sparse once a hole was made.
    static std::uint16_t sparseFlags(const FileData& file, const RunList& runs);
    // Marks the record's $STANDARD_INFORMATION and names as a sparse file.
    static void markSparse(device::Bytes& record);
    void moveOutOfRecord(FileData& file, ClusterReservation& reserved, std::uint64_t keepBytes,
                         std::uint64_t dataSize);
    void requireWritable() const { m_records.requireWritable(); }
    // The record of file, checked with requireCurrent() when the reference
    // carries a sequence number.
    std::uint64_t recordOf(FileReference file);
    // $Extend and every record below it, listed once: nothing the engine
    // does can change them.
    const std::set<std::uint64_t>& extendTree();
    // The stored name of /hiberfil.sys when it holds a hibernated Windows.
    std::optional<std::string> hibernationFile();

    std::shared_ptr<device::BlockDevice> m_device;
    const device::Clock& m_clock;
    std::int64_t m_bytesPerSector = 512;
    std::int64_t m_clusterSize = 4096;
    std::int64_t m_mftRecordSize = 1024;
    std::int64_t m_indexRecordSize = 4096;
    std::uint64_t m_totalSectors = 0;
    std::uint64_t m_mftLCN = 0;
    std::uint64_t m_serialNumber = 0;
    UpcaseTable m_upcase;
    bool m_markedDirty = false;
    bool m_removedHibernationFile = false;
    ClusterAllocator m_clusters{[this](const RunList& runs, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
        writeRuns(runs, offset, bytes);
    }};
    RecordStore m_records{*m_device, m_upcase};
    RecordAllocator m_recordAllocator{m_records, m_clusters};
    VolumeMarks m_marks{*this, *m_device};
    std::optional<std::set<std::uint64_t>> m_extendTree;
    bool m_entriesLag = false;
    std::map<std::uint64_t, std::uint16_t> m_laggingEntries; // record -> sequence number
    device::Date m_lagSince;
};

} // namespace brelvaro::ntfs
