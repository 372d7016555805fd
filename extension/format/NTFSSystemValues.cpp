/*
 * Assembles the fixed byte sequences that system files carry: their security descriptor and the
 * $AttrDef table. Each is built field by field on first use, kept in a function-local static and
 * handed out by reference, so later calls cost nothing and the reference stays valid until the
 * program ends. The root's descriptor comes from the engine's default instead.
 */
#include "extension/format/NTFSSystemValues.h"

#include <iterator>

#include "extension/device/ByteWriter.h"
#include "extension/ntfs/AttrType.h"
#include "extension/ntfs/NewRecordContents.h"

namespace brelvaro::format {

namespace {

// Security identifiers in their binary form.
const device::Bytes localSystemSID = {0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x12, 0x00, 0x00, 0x00};
const device::Bytes administratorsSID = {0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05,
                                 0x20, 0x00, 0x00, 0x00, 0x20, 0x02, 0x00, 0x00};

// Self-relative (0x8000) combined with DACL present (0x0004): the offsets in the header count from
// the descriptor's own first byte.
constexpr std::uint16_t selfRelativeWithDACL = 0x8004;
constexpr std::uint8_t aclRevision = 2;
constexpr std::uint8_t accessAllowed = 0;
constexpr std::uint32_t readAndExecute = 0x0012019F;

void append(device::Bytes& out, const device::Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

void appendAllowEntry(device::Bytes& out, std::uint32_t mask, const device::Bytes& sid)
{
    out.push_back(accessAllowed);
    out.push_back(0); // not inherited
    // The entry size includes its 8 bytes of type, flags, size and mask: 20 bytes with the 12-byte
    // SID, 24 with the 16-byte one.
    device::appendU16(out, std::uint16_t(8 + sid.size()));
    device::appendU32(out, mask);
    append(out, sid);
}

device::Bytes buildSystemSecurityDescriptor()
{
    // Offsets fixed by hand and not checked. The header takes 20 bytes; the DACL takes 8 for its
    // own header plus 20 and 24 for its entries, so the owner starts at 20 + 52 = 72 and the group
    // 12 bytes later at 84. Any change to an entry or SID has to be carried over here.
    constexpr std::uint32_t daclAt = 20, ownerAt = 72, groupAt = 84;
    device::Bytes out = {1, 0};
    device::appendU16(out, selfRelativeWithDACL);
    device::appendU32(out, ownerAt);
    device::appendU32(out, groupAt);
    device::appendU32(out, 0); // no SACL
    device::appendU32(out, daclAt);
    out.push_back(aclRevision);
    out.push_back(0);
    // The owner follows the DACL without a gap, so the difference, 52, is the DACL's size.
    device::appendU16(out, ownerAt - daclAt);
    // Has to match the number of appendAllowEntry() calls below.
    device::appendU16(out, 2); // entries
    device::appendU16(out, 0);
    appendAllowEntry(out, readAndExecute, localSystemSID);
    appendAllowEntry(out, readAndExecute, administratorsSID);
    // Owner before group, as the offsets in the header promise.
    append(out, localSystemSID);
    append(out, administratorsSID);
    return out;
}

struct Definition {
    const char16_t* name;
    std::uint32_t type;
    std::uint32_t flags;
    std::uint64_t minimumBytes;
    std::uint64_t maximumBytes;
};

constexpr std::uint64_t unlimited = ~std::uint64_t(0);
constexpr Definition definitions[] = {
    {u"$STANDARD_INFORMATION", 0x10, 0x40, 48, 72},
    {u"$ATTRIBUTE_LIST", 0x20, 0x80, 0, unlimited},
    {u"$FILE_NAME", 0x30, 0x42, 68, 578},
    {u"$OBJECT_ID", 0x40, 0x40, 0, 256},
    {u"$SECURITY_DESCRIPTOR", 0x50, 0x80, 0, unlimited},
    {u"$VOLUME_NAME", 0x60, 0x40, 2, 256},
    {u"$VOLUME_INFORMATION", 0x70, 0x40, 12, 12},
    {u"$DATA", 0x80, 0, 0, unlimited},
    {u"$INDEX_ROOT", 0x90, 0x40, 0, unlimited},
    {u"$INDEX_ALLOCATION", 0xA0, 0x80, 0, unlimited},
    {u"$BITMAP", 0xB0, 0x80, 0, unlimited},
    {u"$REPARSE_POINT", 0xC0, 0x80, 0, 16384},
    {u"$EA_INFORMATION", 0xD0, 0x40, 8, 8},
    {u"$EA", 0xE0, 0, 0, 65536},
    {u"$LOGGED_UTILITY_STREAM", 0x100, 0x80, 0, 65536},
};
// 128 bytes of name, four 32-bit fields and two 64-bit ones: 128 + 16 + 16.
constexpr std::size_t definitionBytes = 160;
constexpr std::size_t definitionNameBytes = 128;

device::Bytes buildAttributeDefinitions()
{
    device::Bytes out;
    for (const Definition& d : definitions) {
        device::Bytes entry;
        device::appendUTF16Units(entry, d.name);
        // Pads the name with zeros to its fixed width. A name over 64 UTF-16 units would be cut
        // off; the longest here has 22.
        entry.resize(definitionNameBytes, 0);
        device::appendU32(entry, d.type);
        device::appendU32(entry, 0); // display rule
        device::appendU32(entry, 0); // collation rule
        device::appendU32(entry, d.flags);
        device::appendU64(entry, d.minimumBytes);
        device::appendU64(entry, d.maximumBytes);
        append(out, entry);
    }
    // Adds the zeroed end entry: (15 + 1) * 160 = 2560 bytes. This has to stay equal to
    // NTFSLayout::attrDefBytes, so a new definition changes that constant too.
    out.resize((std::size(definitions) + 1) * definitionBytes, 0);
    return out;
}
} // namespace

const device::Bytes& systemSecurityDescriptor()
{
    // Initialized once even when threads race for the first call. It reads the SIDs at namespace
    // scope, so it must not be called while other static objects are still being constructed.
    static const device::Bytes descriptor = buildSystemSecurityDescriptor();
    return descriptor;
}

const device::Bytes& rootSecurityDescriptor()
{
    // The same descriptor every new file and folder of the engine gets.
    return ntfs::defaultSecurityDescriptor();
}

const device::Bytes& attributeDefinitions()
{
    static const device::Bytes table = buildAttributeDefinitions();
    return table;
}

} // namespace brelvaro::format
