// Extended attributes through the kernel: the user namespace is the
// volume's named streams, the other namespaces hold nothing.
#include <sys/xattr.h>

#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "host/fuse/MinimalAcl.h"
#include "tests/fixtures/ScopedMount.h"
#include "tests/fuse/FuseVolumeTest.h"

using namespace brelvaro::fusehost;

namespace {
using FuseXattrTest = FuseVolumeTest;

// One entry before encoding. The tags used below are 0x01 owner, 0x02 named user, 0x04 group, 0x08
// named group, 0x10 mask and 0x20 others.
struct AclEntry {
    std::uint16_t tag, permissions;
    std::uint32_t id;
};
// The kernel's system.posix_acl_access form of the given entries.
std::vector<std::uint8_t> aclBytes(const std::vector<AclEntry>& entries, std::uint32_t version = 2)
{
    std::vector<std::uint8_t> bytes;
    // Appends the low byte first whatever the host's byte order, since the kernel's form is
    // little-endian: put(0x0102, 2) appends 02, then 01.
    auto put = [&](std::uint64_t value, int count) {
        for (int i = 0; i < count; ++i)
            bytes.push_back(std::uint8_t(value >> (8 * i)));
    };
    // Four bytes of version come first, then eight per entry, so modeOnly encodes to 4 + 3 * 8 =
    // 28 bytes.
    put(version, 4);
    for (const AclEntry& entry : entries) {
        put(entry.tag, 2);
        put(entry.permissions, 2);
        put(entry.id, 4);
    }
    return bytes;
}
// The id of entries that name no particular user or group.
constexpr std::uint32_t noId = 0xFFFFFFFF;
// Owner rw, group r, others r: mode 0644 written as an ACL.
const std::vector<AclEntry> modeOnly = { { 0x01, 6, noId }, { 0x04, 4, noId }, { 0x20, 4, noId } };

TEST(MinimalAcl, OnlyOwnerGroupAndOthersOnceEachSayNoMoreThanTheMode)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool minimal;
    };
    std::vector<std::uint8_t> cut = aclBytes(modeOnly);
    // Leaves 27 of the 28 bytes, so the last entry lacks one byte of its id.
    cut.pop_back();
    // The doubled owner and the named group still make three entries, so counting entries alone
    // would not refuse them. The octal 016 is rw (6) plus the bit 010, which lies outside rwx.
    const Case cases[] = {
        { "owner, group, others", aclBytes(modeOnly), true },
        { "another order", aclBytes({ { 0x20, 0, noId }, { 0x01, 7, noId }, { 0x04, 5, noId } }), true },
        { "a named user and a mask",
          aclBytes({ { 0x01, 6, noId }, { 0x02, 6, 1000 }, { 0x04, 4, noId }, { 0x10, 6, noId }, { 0x20, 4, noId } }),
          false },
        { "owner twice", aclBytes({ { 0x01, 6, noId }, { 0x01, 4, noId }, { 0x20, 4, noId } }), false },
        { "a named group instead of the group", aclBytes({ { 0x01, 6, noId }, { 0x08, 4, 100 }, { 0x20, 4, noId } }),
          false },
        { "permissions beyond rwx", aclBytes({ { 0x01, 016, noId }, { 0x04, 4, noId }, { 0x20, 4, noId } }), false },
        { "another version", aclBytes(modeOnly, 1), false },
        { "cut short", cut, false },
        { "empty", {}, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(isMinimalAccessAcl(c.bytes), c.minimal) << c.what;
}

TEST_F(FuseXattrTest, AMinimalAccessAclIsTakenLikeAModeChangeAndAFullerOneIsRefused)
{
    std::string file = (*this / "file").string();
    writeFile(file, { 'x' });
    struct stat before {};
    // The mode is taken before the ACL is set, so the test compares against what the mount really
    // gave the file.
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    std::vector<std::uint8_t> minimal = aclBytes(modeOnly);
    EXPECT_EQ(errnoOf(::setxattr(file.c_str(), "system.posix_acl_access", minimal.data(), minimal.size(), 0)), 0);
    char value[64];
    // Setting the ACL succeeded, yet reading it back is unsupported: the caller sees its effect
    // only through the mode.
    EXPECT_EQ(errnoOf(::getxattr(file.c_str(), "system.posix_acl_access", value, sizeof value)), ENOTSUP);
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);

    std::vector<std::uint8_t> fuller
        = aclBytes({ { 0x01, 6, noId }, { 0x02, 6, 1000 }, { 0x04, 4, noId }, { 0x10, 6, noId }, { 0x20, 4, noId } });
    // The entry for user 1000 has no counterpart in the mode bits, so accepting this ACL would
    // silently lose it.
    EXPECT_EQ(errnoOf(::setxattr(file.c_str(), "system.posix_acl_access", fuller.data(), fuller.size(), 0)), ENOTSUP);
    // A default ACL, even a minimal one, is more than a mode: it shapes what is made inside.
    std::string directory = (*this / "directory").string();
    ASSERT_EQ(errnoOf(::mkdir(directory.c_str(), 0755)), 0);
    EXPECT_EQ(errnoOf(::setxattr(directory.c_str(), "system.posix_acl_default", minimal.data(), minimal.size(), 0)),
              ENOTSUP);
}

TEST_F(FuseXattrTest, UserAttributesRoundTripAndReachNtfs3gAsStreams)
{
    std::string file = (*this / "file").string();
    writeFile(file, { 'x' });
    ASSERT_EQ(errnoOf(::setxattr(file.c_str(), "user.note", "wert", 4, 0)), 0);
    ASSERT_EQ(errnoOf(::setxattr(file.c_str(), "user.keep", "bleibt", 6, 0)), 0);

    char value[16] = {};
    // A size of 0 asks only for the length, which is how callers size their buffer. Two bytes for
    // a four-byte value must give ERANGE, not a shortened value.
    EXPECT_EQ(::getxattr(file.c_str(), "user.note", nullptr, 0), 4);
    EXPECT_EQ(errnoOf(::getxattr(file.c_str(), "user.note", value, 2)), ERANGE);
    ASSERT_EQ(::getxattr(file.c_str(), "user.note", value, sizeof value), 4);
    EXPECT_EQ(std::string(value, 4), "wert");

    char names[64] = {};
    ssize_t length = ::listxattr(file.c_str(), names, sizeof names);
    EXPECT_EQ(::listxattr(file.c_str(), nullptr, 0), length);
    // A failed listing returns -1, which as a size_t would be a huge length; the clamp turns it
    // into an empty list that fails the comparison below.
    std::string list(names, std::size_t(std::max<ssize_t>(length, 0)));
    // Each name is nine characters plus its zero, 20 bytes for both. The length is passed
    // explicitly because a string built from the literal alone would end at the first zero. Either
    // order of the names is right.
    EXPECT_TRUE(list == std::string("user.note\0user.keep\0", 20) || list == std::string("user.keep\0user.note\0", 20))
        << list;

    // XATTR_CREATE demands that the name is new and XATTR_REPLACE that it exists, so each flag is
    // tried on the name that violates it.
    EXPECT_EQ(errnoOf(::setxattr(file.c_str(), "user.note", "neu", 3, XATTR_CREATE)), EEXIST);
    EXPECT_EQ(errnoOf(::setxattr(file.c_str(), "user.missing", "neu", 3, XATTR_REPLACE)), ENODATA);
    ASSERT_EQ(errnoOf(::removexattr(file.c_str(), "user.note")), 0);
    EXPECT_EQ(errnoOf(::getxattr(file.c_str(), "user.note", value, sizeof value)), ENODATA);
    // Removing the name a second time must report it missing rather than succeed quietly.
    EXPECT_EQ(errnoOf(::removexattr(file.c_str(), "user.note")), ENODATA);

    // The driver has to let go of the image before ntfs-3g mounts it. The option
    // streams_interface=xattr makes ntfs-3g show named streams as user attributes, so the same
    // calls can read them back.
    unmountAndCheck();
    ScopedMount peer(image(), "streams_interface=xattr,ro");
    std::string seen = (peer / "file").string();
    ASSERT_EQ(::getxattr(seen.c_str(), "user.keep", value, sizeof value), 6);
    EXPECT_EQ(std::string(value, 6), "bleibt");
    // The removal has to reach the volume too, not only the driver's own view of it.
    EXPECT_EQ(errnoOf(::getxattr(seen.c_str(), "user.note", value, sizeof value)), ENODATA);
}

TEST_F(FuseXattrTest, OtherNamespacesAreRefused)
{
    std::string file = (*this / "file").string();
    writeFile(file, { 'x' });
    char value[8];
    for (const char* name : { "security.test", "trusted.test", "system.test", "user." }) {
        SCOPED_TRACE(name);
        // A namespace without a place on the volume is unsupported (so tools stop asking); "user." names nothing.
        EXPECT_EQ(errnoOf(::getxattr(file.c_str(), name, value, sizeof value)),
                  std::string_view(name) == "user." ? ENODATA : ENOTSUP);
        int setError = errnoOf(::setxattr(file.c_str(), name, "v", 1, 0));
        // The kernel itself may refuse some names before they reach us.
        EXPECT_TRUE(setError == ENOTSUP || setError == EPERM || setError == EINVAL) << setError;
    }
    // A refused set must leave no name behind, so the list stays empty after all four attempts.
    EXPECT_EQ(::listxattr(file.c_str(), nullptr, 0), 0);
}
} // namespace
