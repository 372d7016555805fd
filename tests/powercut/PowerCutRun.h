#pragma once
// Replaying a workload's log prefix by prefix and judging each cut.
#include <cstddef>
#include <string>
#include <vector>

#include "tests/powercut/Workload.h"

struct PrefixSummary {
    std::size_t writes = 0;
    std::size_t steps = 0;
    std::size_t checked = 0;
    std::size_t lostClusters = 0; // cuts that left clusters nothing claims
    std::size_t lostRecords = 0;  // cuts that left records nothing names
    std::size_t staleSizes = 0;   // cuts that left an older size in a directory entry
    std::size_t sawNew = 0;       // cuts after which the step's result already stood
    std::size_t sawBetween = 0;   // cuts that left a state between the two
    std::vector<std::string> faults;

    std::string text() const;
};

const Workload& workloadNamed(const std::string& name);
// BRELVARO_POWERCUT_STRIDE, or the given default.
std::size_t strideFromEnvironment(std::size_t fallback);

// Checks the image after every stride-th write (and after the last one);
// faults name the write and the step it cut.
PrefixSummary checkPrefixes(const brelvaro::device::Bytes& base, const Session& session, std::size_t stride);

// The step that write k (counting from 0) belongs to, and the tree before it.
struct CutPoint {
    const Step* step = nullptr;
    const TreeModel* before = nullptr;
};
CutPoint cutPoint(const Session& session, std::size_t landedWrites);
