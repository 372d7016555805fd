#pragma once
// The first records of the $MFT and their copies in $MFTMirr, compared and
// put in step. A cut between the write of one of the first records and the
// write of its copy leaves $MFTMirr behind, and peers refuse to mount such a
// volume. Works through the volume's record store.
#include <cstdint>
#include <vector>

#include "extension/device/Bytes.h"

namespace brelvaro::ntfs {

class VolumeMachinery;

class MirrorRecords {
public:
    explicit MirrorRecords(VolumeMachinery& machinery) : m_machinery(machinery) {}

    // The first records whose copy in $MFTMirr differs from them.
    std::vector<std::uint64_t> differences();
    // Puts each record that differs in step with its copy, from whichever of
    // the two reads whole; needs a writable volume.
    void bringInStep();

private:
    // One of the first records and its copy, with fixups still applied.
    struct Pair {
        std::uint64_t number = 0;
        device::Bytes primary;
        device::Bytes copy;
    };
    // Only the records whose two versions differ, by record number.
    std::vector<Pair> differingPairs();

    VolumeMachinery& m_machinery;
};

} // namespace brelvaro::ntfs
