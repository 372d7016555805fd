/*
 * Feeds command lines as mount would pass them to parseMountArguments and checks the MountOptions
 * it returns, or the MountUsageError it throws. A table covers names, flags and option lists, and
 * further tests cover owners, masks, help and version. The last test carries parsed options on
 * into fuseOptionList and kernelChecksPermissions, which settle what the mount is asked for and
 * who checks permissions. Nothing is mounted, so the device names need not exist.
 */
#include "host/fuse/MountOptions.h"

#include <gtest/gtest.h>

using namespace brelvaro::fusehost;

namespace {
// The fields after valid default to what a plain mount gives, so a row names only what differs.
// Rows are positional: one that expects kernelOptions has to spell out the three flags before it.
// For an invalid row these fields are not looked at.
struct Case {
    const char* title;
    std::vector<std::string> arguments;
    bool valid;
    bool foreground = false;
    bool readOnly = false;
    bool automatic = false;
    std::vector<std::string> kernelOptions = {};
};

// The parser keeps ro for itself as readOnly and drops words such as relatime and defaults, while
// rw and noatime stay in kernelOptions. In "later rw wins" the earlier ro leaves no trace. The
// "-nv" row shows short flags joined in one argument.
const Case cases[] = {
    { "plain", { "/dev/sdb1", "/mnt" }, true },
    { "read-only with a kernel flag", { "/dev/sdb1", "/mnt", "-o", "ro,relatime,noatime" }, true, false, true, false,
      { "noatime" } },
    { "fstab words dropped", { "/dev/sdb1", "/mnt", "-f", "-o", "rw,defaults,nofail,x-gvfs-show" }, true, true,
      false, false, { "rw" } },
    { "options before the names", { "-o", "nosuid", "--auto", "/dev/x", "/m", "-nv" }, true, false, false, true,
      { "nosuid" } },
    { "type and no-mtab flag", { "/dev/x", "/m", "-t", "brelvaro", "-n" }, true },
    { "later rw wins", { "/dev/x", "/m", "-o", "ro", "-o", "rw" }, true, false, false, false, { "rw" } },
    { "sloppy drops unknown", { "/dev/x", "/m", "-s", "-o", "bogus,dev" }, true, false, false, false, { "dev" } },
    { "unknown option", { "/dev/x", "/m", "-o", "bogus" }, false },
    // Writes always go through; the kernel gathers none.
    { "writeback is no option", { "/dev/x", "/m", "-o", "writeback" }, false },
    { "fsname is ours", { "/dev/x", "/m", "-o", "fsname=y" }, false },
    { "unknown flag", { "/dev/x", "/m", "-q" }, false },
    { "missing mount point", { "/dev/x" }, false },
    { "-o without list", { "/dev/x", "/m", "-o" }, false },
};

class MountArguments : public ::testing::TestWithParam<Case> {};

TEST_P(MountArguments, Parse)
{
    const Case& c = GetParam();
    if (!c.valid) {
        EXPECT_THROW(parseMountArguments(c.arguments), MountUsageError);
        return;
    }
    MountOptions options = parseMountArguments(c.arguments);
    EXPECT_FALSE(options.device.empty());
    EXPECT_FALSE(options.mountPoint.empty());
    EXPECT_EQ(options.foreground, c.foreground);
    EXPECT_EQ(options.readOnly, c.readOnly);
    EXPECT_EQ(options.automatic, c.automatic);
    EXPECT_EQ(options.kernelOptions, c.kernelOptions);
}

INSTANTIATE_TEST_SUITE_P(Table, MountArguments, ::testing::ValuesIn(cases),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "-o without list" becomes "_o_without_list". Titles must
                             // stay distinct after this change, since duplicate names are refused.
                             std::string name;
                             for (char ch : std::string(info.param.title))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

TEST(MountArguments, OwnerGroupAndMasks)
{
    struct Ownership {
        const char* list;
        std::optional<uid_t> owner;
        std::optional<gid_t> group;
        mode_t fileMode;
        mode_t directoryMode;
    };
    // A mask takes its bits from 0777, so umask=022 gives 0755 to files too, not the 0644 they
    // have without a mask. fmask and dmask beat umask for their kind whatever the order:
    // dmask=027,umask=0 gives directories 0777 & ~027 = 0750 and files 0777.
    const Ownership cases[] = {
        { "rw", std::nullopt, std::nullopt, 0644, 0755 },
        { "uid=1000,gid=100", 1000, 100, 0644, 0755 },
        { "umask=022", std::nullopt, std::nullopt, 0755, 0755 },
        { "umask=077", std::nullopt, std::nullopt, 0700, 0700 },
        { "fmask=022", std::nullopt, std::nullopt, 0755, 0755 },
        { "dmask=027,umask=0", std::nullopt, std::nullopt, 0777, 0750 },
        { "fmask=133,umask=002,uid=0", 0, std::nullopt, 0644, 0775 },
    };
    for (const Ownership& c : cases) {
        SCOPED_TRACE(c.list);
        MountOptions options = parseMountArguments(std::vector<std::string>{ "/dev/x", "/m", "-o", c.list });
        EXPECT_EQ(options.owner, c.owner);
        EXPECT_EQ(options.group, c.group);
        EXPECT_EQ(options.fileMode, c.fileMode);
        EXPECT_EQ(options.directoryMode, c.directoryMode);
        // The ownership and mask words are consumed by the parser; only rw may remain for the
        // kernel.
        EXPECT_TRUE(options.kernelOptions.empty() || options.kernelOptions == std::vector<std::string>{ "rw" });
    }
    // Masks are octal, so 8 is no digit, and 1000 lies beyond 0777. Signs are refused as well,
    // though the C number functions would accept them.
    for (const char* wrong : { "uid=", "uid=abc", "uid=-1", "gid=1x", "umask=8", "fmask=1000", "dmask=", "umask=+7" }) {
        SCOPED_TRACE(wrong);
        EXPECT_THROW(parseMountArguments(std::vector<std::string>{ "/dev/x", "/m", "-o", wrong }), MountUsageError);
    }
}

TEST(MountArguments, RemovingTheHibernationFileIsAskedForByName)
{
    EXPECT_FALSE(parseMountArguments(std::vector<std::string>{ "/dev/x", "/m" }).removeHibernationFile);
    MountOptions options = parseMountArguments(std::vector<std::string>{ "/dev/x", "/m", "-o", "remove_hiberfile" });
    EXPECT_TRUE(options.removeHibernationFile);
    // The word is meant for the host alone and must not be handed on to the kernel.
    EXPECT_TRUE(options.kernelOptions.empty());
}

TEST(MountArguments, HelpAndVersionNeedNothingElse)
{
    for (const char* asked : { "--help", "-h" }) {
        // The same bogus option is an error in the table above; a request for help wins over it
        // and over the missing names.
        MountOptions options = parseMountArguments(std::vector<std::string>{ asked, "-o", "bogus" });
        EXPECT_TRUE(options.askedForHelp);
    }
    EXPECT_TRUE(parseMountArguments(std::vector<std::string>{ "--version" }).askedForVersion);
    std::string usage = mountUsageText();
    for (const char* option : { "uid=", "gid=", "umask=", "fmask=", "dmask=", "remove_hiberfile", "ro, rw", "--auto" })
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

TEST(FuseOptionList, NamesTheDeviceAndTurnsReadOnly)
{
    // The comma in the device name matters: the list is split at commas, so without the backslash
    // "b" would be read as an option of its own.
    MountOptions options = parseMountArguments(std::vector<std::string>{ "/tmp/a,b", "/m", "-o", "rw,noexec" });
    EXPECT_EQ(fuseOptionList(options, false, true, true),
              "rw,noexec,default_permissions,allow_other,fsname=/tmp/a\\,b,subtype=brelvaro");
    // Turning read-only replaces the rw that was asked for with ro, so the list never holds both.
    EXPECT_EQ(fuseOptionList(options, true, false, true),
              "noexec,ro,default_permissions,fsname=/tmp/a\\,b,subtype=brelvaro");
    EXPECT_EQ(fuseOptionList(options, false, true, false), "rw,noexec,allow_other,fsname=/tmp/a\\,b,subtype=brelvaro");
    EXPECT_FALSE(kernelChecksPermissions(options));
    MountOptions asked = parseMountArguments(std::vector<std::string>{ "/dev/x", "/m", "-o", "default_permissions" });
    EXPECT_TRUE(kernelChecksPermissions(asked));
    // Among these rows the kernel checks once a mask takes reading or directory search from
    // someone: 077 leaves 0700, 027 leaves 0750, and 011 leaves directories 0766, readable but not
    // searchable. Masks that take only writing, such as 022 and 002, do not bring it about, nor
    // does a uid.
    for (auto [list, kernel] : { std::pair{ "uid=1000,umask=022", false }, std::pair{ "umask=002", false },
                                 std::pair{ "fmask=022", false }, std::pair{ "umask=077", true },
                                 std::pair{ "dmask=027", true }, std::pair{ "fmask=133,dmask=011", true } }) {
        SCOPED_TRACE(list);
        EXPECT_EQ(kernelChecksPermissions(parseMountArguments(std::vector<std::string>{ "/dev/x", "/m", "-o", list })),
                  kernel);
    }
}
} // namespace
