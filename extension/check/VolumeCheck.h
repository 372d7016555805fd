#pragma once
// One read-only consistency check of an NTFS volume, in four passes: the MFT
// records against their bitmap and the clusters they claim, the claimed
// clusters against $Bitmap, the directory tree against the records it names,
// and the records in use against those the tree reaches.
// Refers to the volume, which it uses exclusively for the run; owns the
// working state, which is dropped with it. Never writes to the device.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "extension/check/CheckResult.h"
#include "extension/check/ClusterMap.h"
#include "extension/check/ExtentCheck.h"
#include "extension/check/RecordDigest.h"
#include "extension/check/RepairFindings.h"
#include "extension/ntfs/NTFSVolume.h"

namespace brelvaro::check {

class VolumeCheck {
public:
    enum class Pass { records = 1, clusters = 2, directories = 3, unreachable = 4 };
    // Told now and then how far the check has come; percent runs 0 … 100 per pass.
    using Progress = std::function<void(Pass pass, int percent)>;

    // Volumes with more clusters than this are refused: NTFS itself has no
    // more, and the working maps must stay small.
    static constexpr std::uint64_t maxClusters = ntfs::NTFSVolume::maxClusters;

    VolumeCheck(ntfs::NTFSVolume& volume, bool strictSizes, Progress progress = {});

    // Runs the whole check, once per object.
    CheckResult run();
    // After run(): what of it a repair can mend.
    const RepairFindings& findings() const { return m_findings; }

    // The problem text for clusters marked in use that no record claims.
    static std::string lostClustersText(std::uint64_t count);

private:
    // A directory not yet listed. Inside $Extend live the volume's own
    // files, whose directory entries Windows never brings up to size.
    struct PendingDirectory {
        std::uint64_t record = 0;
        std::string path;
        bool system = false;
    };
    using DirectoryStack = std::vector<PendingDirectory>; // the last is listed next

    void prepare();
    void checkRecords();
    void checkRecord(const ntfs::MFTRecord& record);
    // After the record pass: each attribute list against the records it
    // names, and the extension records that no list names.
    void checkAttributeLists();
    void checkReparsePoint(const ntfs::MFTRecord& record, const ntfs::Attribute& attribute);
    void checkClusterBitmap();
    // Records the set bits of one word of clusters from first on.
    void addLostClusters(std::uint64_t first, std::uint64_t bits);
    void walkDirectories();
    void checkEntry(const PendingDirectory& directory, const ntfs::DirEntry& entry, const std::u16string& name,
                    DirectoryStack& stack);
    // Notes an entry whose times are older than those its name keeps in the record.
    bool timesLag(const RecordDigest& digest, const RecordDigest::Facts& facts, std::uint64_t directory,
                  const ntfs::DirEntry& entry, std::u16string_view name, const std::string& child);
    void reportUnreachable();

    std::uint64_t recordLimit() const;
    std::optional<std::vector<ntfs::Attribute>> collectedAttributes(std::uint64_t record);
    bool inMFTBitmap(std::uint64_t record) const;
    // repairable: the finding is also recorded among m_findings.
    void problem(std::string text, bool repairable = false);
    // Whether texts of problems are still built: while the list has room,
    // and past that until a problem without a safe answer was counted.
    bool reporting() const;
    void note(std::string text);
    void tell(Pass pass, std::uint64_t done, std::uint64_t total);

    ntfs::NTFSVolume& m_volume;
    bool m_strictSizes;
    Progress m_progress;
    int m_lastPercent = -1;
    CheckResult m_result;
    RepairFindings m_findings;

    std::uint64_t m_totalClusters = 0;
    std::uint64_t m_recordLimit = 0; // records 0 … m_recordLimit − 1 are the record pass's
    std::unique_ptr<ClusterMap> m_claimed;
    std::optional<ExtentCheck> m_extents;
    RecordDigest m_digest;
    device::Bytes m_mftBitmap;
    std::vector<std::uint64_t> m_inUseBaseRecords; // ascending: the record pass goes in record order
    std::vector<std::uint64_t> m_listedBaseRecords; // in use, with an $ATTRIBUTE_LIST; ascending
    struct ExtensionRecord {
        std::uint64_t number = 0;
        std::uint64_t base = 0;
    };
    std::vector<ExtensionRecord> m_extensionRecords; // in use; ascending
    std::unordered_set<std::uint64_t> m_visited;
};

} // namespace brelvaro::check
