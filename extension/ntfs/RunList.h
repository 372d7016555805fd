#pragma once
// The mapping-pairs encoding of run lists.
#include <cstdint>
#include <span>

#include "extension/device/Bytes.h"
#include "extension/ntfs/ClusterPiece.h"
#include "extension/ntfs/Run.h"

namespace brelvaro::ntfs {

// Decodes until a 0 header byte or the end of the bytes. Refuses bad size
// nibbles, LCNs before the volume start and VCNs that would wrap.
RunList decodeRuns(std::span<const std::uint8_t> bytes, std::uint64_t startVCN);
// REQUIRES: the runs are contiguous in VCN order.
device::Bytes encodeRuns(const RunList& runs);

// Appends allocated pieces after the last run, lengthening it when the first
// piece continues it on disk.
void mergePiecesIntoRuns(RunList& runs, const std::vector<ClusterPiece>& pieces);
// The pieces of every allocated run.
std::vector<ClusterPiece> piecesOf(const RunList& runs);

} // namespace brelvaro::ntfs
