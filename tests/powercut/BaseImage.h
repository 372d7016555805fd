#pragma once
// Fresh volumes for the power-cut workloads: made by mkntfs at test time in a
// temporary directory, opened once by the engine so that the journal is
// already reset, and kept in memory for the rest of the process.
#include <optional>
#include <string>

#include "extension/device/Bytes.h"

struct Geometry {
    int clusterSize = 4096;
    int sectorSize = 512;

    std::string name() const;
};

// The image of this geometry, or nullopt when mkntfs is missing or fails.
const brelvaro::device::Bytes* baseImage(const Geometry& geometry);
