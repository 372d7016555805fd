#pragma once
// The identity of an NTFS volume for the host, derived from its serial
// number alone, so that every load of one volume gets the same identifier.
#include <cstdint>

#include "platform/fskit/FSUUID.h"

namespace brelvaro::fskit {

framework::FSUUID volumeIdentity(std::uint64_t serialNumber);

} // namespace brelvaro::fskit
