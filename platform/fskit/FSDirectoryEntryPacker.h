#pragma once
// Collects the entries of one directory listing into the host's reply
// buffer. packEntry returns false when the entry did not fit; the volume
// then stops and replies, and the host asks again from that entry's cookie.
#include <cstdint>

#include "platform/fskit/FSFileName.h"
#include "platform/fskit/FSItemAttributes.h"

namespace brelvaro::framework {

class FSDirectoryEntryPacker {
public:
    virtual ~FSDirectoryEntryPacker() = default;
    // nextCookie: where a later listing resumes to continue after this entry.
    // attributes: present only when the listing asked for them.
    virtual bool packEntry(const FSFileName& name, FSItemType type, std::uint64_t itemID, std::uint64_t nextCookie,
                           const FSItemAttributes* attributes) = 0;
};

} // namespace brelvaro::framework
