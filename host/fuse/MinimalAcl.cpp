/*
 * Accepts an access ACL only if mode bits can express all of it: the known version and one entry
 * each for owner, group and others, in any order.
 */
#include "host/fuse/MinimalAcl.h"

#include "extension/device/ByteView.h"

namespace brelvaro::fusehost {

namespace {
// The kernel's xattr form: a version word, then entries of tag, permissions and id.
constexpr std::uint32_t aclVersion = 2;
constexpr std::size_t headerBytes = 4;
constexpr std::size_t entryBytes = 8;
constexpr std::uint16_t tagUserObject = 0x01;
constexpr std::uint16_t tagGroupObject = 0x04;
constexpr std::uint16_t tagOther = 0x20;
constexpr std::uint16_t permissionBits = 07;
} // namespace

bool isMinimalAccessAcl(std::span<const std::uint8_t> value)
{
    device::ByteView acl(value);
    // Exactly 4 + 3 * 8 = 28 bytes. Checked first, so the reads stay in range and an empty value
    // is refused.
    if (acl.size() != headerBytes + 3 * entryBytes || acl.u32(0) != aclVersion)
        return false;
    // Each tag is a single bit, so seen serves as a set. Three entries without a repeat must be
    // all three tags.
    unsigned seen = 0;
    for (std::size_t at = headerBytes; at < acl.size(); at += entryBytes) {
        std::uint16_t tag = acl.u16(at);
        if ((tag != tagUserObject && tag != tagGroupObject && tag != tagOther) || (seen & tag)
            || (acl.u16(at + 2) & ~permissionBits))
            return false;
        seen |= tag;
    }
    return true;
}

} // namespace brelvaro::fusehost
