#pragma once
// The update sequence that guards FILE records and INDX blocks against torn
// writes: the last two bytes of every 512-byte stride hold the sequence
// number on disk and the saved original bytes sit in the array.
#include <string_view>

#include "device/Bytes.h"

// Verifies the signature and the stride tails, then restores the saved bytes.
void applyFixups(Bytes& buffer, std::string_view signature);
// Bumps the sequence number and stamps it into the stride tails. Callers
// protect a copy and keep their own buffer unprotected.
void protectFixups(Bytes& buffer);

constexpr std::size_t fixupStride = 512;
