#pragma once
// The records of one file: its base record and the extension records its
// $ATTRIBUTE_LIST names. Loads them through the list, tells where each
// attribute (and each VCN piece of a non-resident one) lives, and takes
// changes of whole attributes: what no longer fits the base record moves to
// extension records, and the list is made, extended or dropped to match.
// The base record keeps $STANDARD_INFORMATION, the list and the names (and a
// directory's index root); a non-resident attribute may be split by VCN range
// across records.
//
// An extension record whose contents change is never written over: the new
// contents go to a record of their own, the base record's list switches to
// it, and the old one is freed after that. A cut at any point thus leaves the
// file as it was or as it is now, plus at most records and clusters no one
// uses. The caller owns the base record's bytes and writes them between
// writeBeforeBase() and releaseAfterBase(); a layout dropped before that
// gives back the records and clusters it took.
// Lives for one change; refers to the volume's machinery.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extension/device/Bytes.h"
#include "extension/ntfs/AttributeList.h"
#include "extension/ntfs/ClusterPiece.h"
#include "extension/ntfs/MFTRecord.h"
#include "extension/ntfs/NameAttributes.h"

namespace brelvaro::ntfs {

class VolumeMachinery;

class FileRecords {
public:
    // base: the base record's bytes as the caller holds them now.
    FileRecords(VolumeMachinery& volume, std::uint64_t base, const device::Bytes& baseBytes);
    ~FileRecords();
    FileRecords(const FileRecords&) = delete;
    FileRecords& operator=(const FileRecords&) = delete;

    // Whether the base record carries a list (as loaded, or as laid out since).
    bool listed() const { return m_listed; }
    const AttributeList& list() const { return m_list; }
    // The extension records as they are on disk now.
    std::vector<std::uint64_t> extensionNumbers() const;

    // One piece of an attribute and the record holding it.
    struct Piece {
        std::uint64_t record = 0;
        Attribute attribute;
    };
    // Every piece of the attribute, in VCN order.
    std::vector<Piece> pieces(const device::Bytes& base, std::uint32_t type, std::string_view name) const;
    // The attribute whole: the pieces' runs joined, the sizes of the first
    // piece; none when the file has no such attribute.
    std::optional<Attribute> assembled(const device::Bytes& base, std::uint32_t type, std::string_view name) const;
    // Whether every $FILE_NAME of the file lies in the base record.
    bool namesInBase() const;
    // Before a change of names: names that another implementation left in
    // extension records move into the base record, others making room for
    // them, and the new layout is written; baseBytes follows. Refuses a file
    // whose base record cannot hold its names.
    static void bringNamesIntoBase(VolumeMachinery& volume, std::uint64_t base, device::Bytes& baseBytes);
    // The sizes the names repeat, from the unnamed $DATA wherever it lives.
    static std::optional<RepeatedSizes> dataSizes(VolumeMachinery& volume, std::uint64_t base,
                                                  const device::Bytes& baseBytes);

    // Writes a base record whose own attributes changed (a name added,
    // taken away or renamed): a list follows the change first.
    static void writeBase(VolumeMachinery& volume, std::uint64_t base, device::Bytes bytes);
    // The list again after changes of the base record's own attributes.
    void relist(device::Bytes& base);

    // Replaces every piece of the attribute by attribute, encoded whole as
    // for one record (resident, or non-resident from VCN 0); none removes it.
    // Throws unsupported "MFT-Eintrag voll" only for what NTFS cannot hold.
    void place(device::Bytes& base, std::uint32_t type, std::string_view name, const std::optional<device::Bytes>& attribute);

    // Moves attributes out of the base record until it has bytes free beside
    // the list (for a longer or a further name); false when none may leave.
    bool makeRoom(device::Bytes& base, std::size_t bytes);

    // The new extension records and a non-resident list's new clusters go to
    // disk; nothing refers to them until the base record is written.
    void writeBeforeBase();
    // After the base record is on disk: the records and clusters it no
    // longer refers to are freed.
    void releaseAfterBase();
    // For a file whose base record has just been written as free: its
    // extension records are written as free, then their clusters and bits
    // given back. Returns the clusters the extension records mapped.
    std::vector<ClusterPiece> extensionClusters() const;
    void freeExtensionsAfterBase();

private:
    struct Extension {
        std::uint64_t number = 0;
        device::Bytes bytes;
        bool fresh = false; // allocated by this change, not yet referred to
    };
    // A record of the new layout: what it holds and the record it came from.
    struct Slot {
        std::optional<std::uint64_t> formerNumber;
        device::Bytes bytes;
    };

    void load(const device::Bytes& baseBytes);
    std::vector<Piece> piecesIn(std::uint64_t number, const device::Bytes& bytes, std::uint32_t type,
                                std::string_view name) const;
    void removeFrom(device::Bytes& bytes, std::uint32_t type, std::string_view name) const;
    void putOutside(std::vector<Slot>& slots, const device::Bytes& attribute, std::size_t& nextSlot);
    void putPieces(std::vector<Slot>& slots, const Attribute& whole, std::size_t& nextSlot);
    std::size_t slotWithRoom(std::vector<Slot>& slots, std::size_t bytes, std::size_t from);
    void moveOutOfBase(device::Bytes& base, std::vector<Slot>& slots, std::size_t listBytes);
    // Moves the largest attribute that may leave the base record; false when none may.
    bool moveLargestOut(device::Bytes& base, std::vector<Slot>& slots, std::size_t& nextSlot);
    void gatherNames(device::Bytes& base);
    bool collapse(device::Bytes& base, std::vector<Slot>& slots);
    void commitSlots(device::Bytes& base, std::vector<Slot>& slots);
    // The record a slot of the new layout goes to.
    Extension numbered(const Slot& slot, const device::Bytes& base);
    AttributeList listOf(const device::Bytes& base) const;
    void setList(device::Bytes& base, const AttributeList& list);
    device::Bytes newExtension(std::uint64_t number, std::uint16_t sequence, const device::Bytes& base) const;
    std::size_t freeBytes(const device::Bytes& record) const;
    void writeAsFree(std::uint64_t number);

    VolumeMachinery& m_volume;
    std::uint64_t m_base = 0;
    bool m_listed = false;
    AttributeList m_list;
    std::vector<Extension> m_extensions; // as the list names them, in list order
    std::vector<std::uint64_t> m_released;
    // A non-resident list's clusters: those to write before the base, and
    // those it mapped before.
    device::Bytes m_listValue;
    RunList m_listRuns;
    std::vector<ClusterPiece> m_oldListPieces;
    std::vector<ClusterPiece> m_freshListPieces;
    bool m_laidOut = false;
    bool m_keepOutside = false; // making room: what moved out stays out
    bool m_committed = false;
};

} // namespace brelvaro::ntfs
