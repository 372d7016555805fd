#pragma once
// What a power cut left on an image, judged against the step it hit: the
// volume opens, the tree lists and every stream reads, the indexes are sound,
// the checker finds nothing but lost space, and the tree is the one before or
// after the step (or what the step's promise allows in between).
#include <string>
#include <vector>

#include "tests/powercut/TreeModel.h"
#include "tests/powercut/Workload.h"

struct CutVerdict {
    std::vector<std::string> faults;
    bool lostClusters = false;   // marked in use, claimed by nothing
    bool lostRecords = false;    // records taken that no directory names
    int staleSizes = 0;          // directory entries with an older size (checker notes)
    bool sawNew = false;         // the tree is already the one after the step
    bool sawBetween = false;     // neither: what the step's promise allows in between
};

// The checker's texts that stand for lost space only. Everything else it
// can say is damage.
bool isLostSpace(const std::string& problem);

CutVerdict judgeCut(const brelvaro::device::Bytes& image, const TreeModel& before, const Step& step);

// Only that the volume opens, lists, reads and checks without damage
// (torn writes, where the tree itself may have lost a node).
struct TornVerdict {
    std::vector<std::string> faults;         // anything but a clean refusal
    std::vector<std::string> detected;       // corrupt structures reported cleanly
};
TornVerdict judgeTorn(const brelvaro::device::Bytes& image);
