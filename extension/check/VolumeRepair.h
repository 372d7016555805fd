#pragma once
// The repair of what a check finds, for findings with one safe answer. Each
// round checks the volume afresh and, when every problem found has such an
// answer, mends them through the engine, each in an order that a power cut
// cannot make worse; a volume with any other problem is left exactly as it
// is. Refers to the device, which it must have to itself for the run.
#include <memory>
#include <string>
#include <vector>

#include "extension/check/CheckResult.h"
#include "extension/check/RepairFindings.h"
#include "extension/device/BlockDevice.h"

namespace brelvaro::ntfs {
class NTFSVolume;
}

namespace brelvaro::check {

class VolumeRepair {
public:
    struct Result {
        CheckResult before;                // the first check
        CheckResult after;                 // the last check: what is left
        std::vector<std::string> repaired; // what was done, in order
        bool changed = false;              // whether anything was written
        // Problems were left because one of them has no safe answer.
        bool refused = false;
    };

    // A repair that stops after this many rounds leaves what is still found.
    static constexpr int maxRounds = 6;
    // Where records that no directory lists are kept when they hold anything.
    static constexpr const char* foundDirectory = "Gefundenes";

    // What becomes of the dirty bit once nothing is left: kelmscan clears it,
    // the driver leaves it to Windows, whose bit it is.
    enum class DirtyBit { clearWhenClean, leave };

    explicit VolumeRepair(std::shared_ptr<device::BlockDevice> device, DirtyBit dirtyBit = DirtyBit::clearWhenClean);

    Result run();

private:
    // Mends the findings of one check; the volume is made writable first.
    void mend(ntfs::NTFSVolume& volume, const RepairFindings& findings, Result& result);
    void removeDanglingEntries(ntfs::NTFSVolume& volume, const RepairFindings& findings, Result& result);
    void updateLaggingEntries(ntfs::NTFSVolume& volume, const RepairFindings& findings, Result& result);
    // Frees what holds nothing, and keeps the rest under found.NNN in "Gefundenes".
    void reclaimUnlisted(ntfs::NTFSVolume& volume, const RepairFindings& findings, Result& result);
    // Clears the dirty bit and the driver's mark once a check finds nothing left.
    void clearDirtyFlag(Result& result);

    std::shared_ptr<device::BlockDevice> m_device;
    DirtyBit m_dirtyBit;
};

} // namespace brelvaro::check
