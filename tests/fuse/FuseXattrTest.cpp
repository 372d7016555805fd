// Extended attributes through the kernel: the user namespace is the
// volume's named streams, the other namespaces hold nothing.
#include <sys/xattr.h>

#include "FuseVolumeTest.h"
#include "ScopedMount.h"

namespace {
using FuseXattrTest = FuseVolumeTest;

TEST_F(FuseXattrTest, UserAttributesRoundTripAndReachNtfs3gAsStreams)
{
    std::string file = (*this / "file").string();
    writeFile(file, { 'x' });
    ASSERT_EQ(errnoOf(::setxattr(file.c_str(), "user.note", "wert", 4, 0)), 0);
    ASSERT_EQ(errnoOf(::setxattr(file.c_str(), "user.keep", "bleibt", 6, 0)), 0);

    char value[16] = {};
    EXPECT_EQ(::getxattr(file.c_str(), "user.note", nullptr, 0), 4);
    EXPECT_EQ(errnoOf(::getxattr(file.c_str(), "user.note", value, 2)), ERANGE);
    ASSERT_EQ(::getxattr(file.c_str(), "user.note", value, sizeof value), 4);
    EXPECT_EQ(std::string(value, 4), "wert");

    char names[64] = {};
    ssize_t length = ::listxattr(file.c_str(), names, sizeof names);
    EXPECT_EQ(::listxattr(file.c_str(), nullptr, 0), length);
    std::string list(names, std::size_t(std::max<ssize_t>(length, 0)));
    EXPECT_TRUE(list == std::string("user.note\0user.keep\0", 20) || list == std::string("user.keep\0user.note\0", 20))
        << list;

    EXPECT_EQ(errnoOf(::setxattr(file.c_str(), "user.note", "neu", 3, XATTR_CREATE)), EEXIST);
    EXPECT_EQ(errnoOf(::setxattr(file.c_str(), "user.missing", "neu", 3, XATTR_REPLACE)), ENODATA);
    ASSERT_EQ(errnoOf(::removexattr(file.c_str(), "user.note")), 0);
    EXPECT_EQ(errnoOf(::getxattr(file.c_str(), "user.note", value, sizeof value)), ENODATA);
    EXPECT_EQ(errnoOf(::removexattr(file.c_str(), "user.note")), ENODATA);

    unmountAndCheck();
    ScopedMount peer(image(), "streams_interface=xattr,ro");
    std::string seen = (peer / "file").string();
    ASSERT_EQ(::getxattr(seen.c_str(), "user.keep", value, sizeof value), 6);
    EXPECT_EQ(std::string(value, 6), "bleibt");
    EXPECT_EQ(errnoOf(::getxattr(seen.c_str(), "user.note", value, sizeof value)), ENODATA);
}

TEST_F(FuseXattrTest, OtherNamespacesAreRefused)
{
    std::string file = (*this / "file").string();
    writeFile(file, { 'x' });
    char value[8];
    for (const char* name : { "security.test", "trusted.test", "system.test", "user." }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(errnoOf(::getxattr(file.c_str(), name, value, sizeof value)), ENODATA);
        int setError = errnoOf(::setxattr(file.c_str(), name, "v", 1, 0));
        // The kernel itself may refuse some names before they reach us.
        EXPECT_TRUE(setError == ENOTSUP || setError == EPERM || setError == EINVAL) << setError;
    }
    EXPECT_EQ(::listxattr(file.c_str(), nullptr, 0), 0);
}
} // namespace
