#include "extension/check/VolumeRepair.h"

#include <map>
#include <set>

#include "extension/check/VolumeCheck.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/DirIndex.h"
#include "extension/ntfs/NTFSVolume.h"

namespace brelvaro::check {

namespace {
std::uint64_t clusterCount(const std::vector<ntfs::ClusterPiece>& pieces)
{
    std::uint64_t count = 0;
    for (const ntfs::ClusterPiece& piece : pieces)
        count += piece.length;
    return count;
}

bool nothingToMend(const CheckResult& result, const RepairFindings& findings)
{
    return result.problems.empty() && !findings.any();
}
} // namespace

VolumeRepair::VolumeRepair(std::shared_ptr<device::BlockDevice> device, DirtyBit dirtyBit)
    : m_device(std::move(device)), m_dirtyBit(dirtyBit)
{
}

VolumeRepair::Result VolumeRepair::run()
{
    Result result;
    for (int round = 0;; ++round) {
        // Each round reads the volume afresh: nothing of the last round's
        // writes is taken on trust.
        ntfs::NTFSVolume volume(m_device);
        VolumeCheck check(volume, false);
        CheckResult found = check.run();
        const RepairFindings findings = check.findings();
        if (round == 0)
            result.before = found;
        result.after = std::move(found);
        if (nothingToMend(result.after, findings)) {
            if (m_dirtyBit == DirtyBit::clearWhenClean)
                clearDirtyFlag(result);
            return result;
        }
        if (!findings.onlyRepairable()) {
            result.refused = true;
            return result;
        }
        if (round == maxRounds)
            return result;
        mend(volume, findings, result);
    }
}

void VolumeRepair::mend(ntfs::NTFSVolume& volume, const RepairFindings& findings, Result& result)
{
    // Preparation puts the first records and their copies in step, each
    // from whichever reads whole.
    volume.prepareForWriting();
    result.changed = true;
    for (std::uint64_t number : findings.mirrorDifferences)
        result.repaired.push_back("MFT-Eintrag " + std::to_string(number) + " und seine Kopie in $MFTMirr abgeglichen");
    // Entries first: a record loses its last entry before it is reclaimed.
    removeDanglingEntries(volume, findings, result);
    updateLaggingEntries(volume, findings, result);
    reclaimUnlisted(volume, findings, result);
    for (std::uint64_t record : findings.markedFreeRecords)
        volume.recordAllocator().mark(record, false);
    if (!findings.markedFreeRecords.empty())
        result.repaired.push_back(findings.markedFreeRecords.size() == 1
                                      ? std::string("1 als belegt markierter freier MFT-Eintrag freigegeben")
                                      : std::to_string(findings.markedFreeRecords.size()) +
                                            " als belegt markierte freie MFT-Einträge freigegeben");
    // Last: whatever the steps before gave back is free already, and a cut
    // while bits are cleared leaves only some of them lost.
    if (!findings.lostClusters.empty()) {
        volume.clusters().release(findings.lostClusters);
        result.repaired.push_back(std::to_string(clusterCount(findings.lostClusters)) +
                                  " Cluster ohne Eintrag freigegeben");
    }
    volume.flush();
}

void VolumeRepair::removeDanglingEntries(ntfs::NTFSVolume& volume, const RepairFindings& findings, Result& result)
{
    std::map<std::uint64_t, std::vector<std::u16string>> byDirectory;
    for (const RepairFindings::Entry& entry : findings.danglingEntries)
        byDirectory[entry.directory].push_back(entry.name);
    // One transaction a directory: its index is written once, in the
    // engine's order (new blocks, the record, then blocks that lost entries).
    for (const auto& [directory, names] : byDirectory) {
        ntfs::DirIndex index(volume, directory);
        for (const std::u16string& name : names)
            index.remove(name);
        index.commit();
        result.repaired.push_back(std::to_string(names.size()) +
                                  (names.size() == 1 ? " verwaister Eintrag" : " verwaiste Einträge") +
                                  " aus Ordner-Eintrag " + std::to_string(directory) + " entfernt");
    }
}

void VolumeRepair::updateLaggingEntries(ntfs::NTFSVolume& volume, const RepairFindings& findings, Result& result)
{
    // The record's names take the sizes of its data, then its directory
    // entries take the names' sizes and times: a cut leaves older copies.
    std::set<std::uint64_t> lagging(findings.laggingEntries.begin(), findings.laggingEntries.end());
    std::size_t updated = 0;
    for (std::uint64_t record : lagging) {
        try {
            volume.touchAfterAllocationChange(record, volume.records().readRecordBytes(record));
            ++updated;
        } catch (const device::NTFSError&) {
            // Left for the next round's check to report.
        }
    }
    if (updated > 0)
        result.repaired.push_back("Größe und Zeiten in den Ordnereinträgen von " + std::to_string(updated) +
                                  (updated == 1 ? " Datei" : " Dateien") + " nachgetragen");
}

void VolumeRepair::clearDirtyFlag(Result& result)
{
    ntfs::NTFSVolume volume(m_device);
    if (!m_device->isWritable())
        return;
    // The driver's own mark of a session that ended without an unmount is
    // answered too: its next mount need not check again.
    const bool dirty = volume.dirtyOnDisk();
    const bool driverMarked = volume.driverMarkOnDisk();
    if (!dirty && !driverMarked)
        return;
    volume.prepareForWriting();
    if (dirty) {
        volume.setMarkedDirty(false);
        result.repaired.push_back("Kennzeichen „nicht sauber ausgehängt“ gelöscht");
    }
    if (driverMarked) {
        volume.clearDriverMark();
        result.repaired.push_back("Kennzeichen des Treibers „nicht sauber ausgehängt“ gelöscht");
    }
    volume.flush();
    result.changed = true;
}

} // namespace brelvaro::check
