#pragma once
// The identity of an NTFS volume for the host, derived from its serial
// number alone, so that every load of one volume gets the same identifier.
#include <cstdint>

#include "platform/fskit/FSUUID.h"

FSUUID volumeIdentity(std::uint64_t serialNumber);
