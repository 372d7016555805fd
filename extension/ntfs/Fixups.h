#pragma once
// The update sequence that guards FILE records and INDX blocks against torn
// writes: the last two bytes of every 512-byte stride hold the sequence
// number on disk and the saved original bytes sit in the array.
#include <span>
#include <string_view>

#include "extension/device/Bytes.h"

namespace brelvaro::ntfs {

// Verifies the signature and the stride tails, then restores the saved bytes.
void applyFixups(device::Bytes& buffer, std::string_view signature);
// Bumps the sequence number and stamps it into the stride tails. Callers
// protect a copy and keep their own buffer unprotected.
void protectFixups(device::Bytes& buffer);

// For a freshly built buffer that replaces `onDisk` (its first stride is
// enough): takes over the sequence number found there, so that the next
// protectFixups() stamps a different one. A write torn between strides then
// never passes applyFixups() as a mix of the old and the new structure.
void continueSequence(device::Bytes& fresh, std::span<const std::uint8_t> onDisk);

constexpr std::size_t fixupStride = 512;

} // namespace brelvaro::ntfs
