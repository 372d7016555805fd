// list -plist and info -plist on real layouts: loop-attached images with
// tables made by sfdisk and file systems made by our formatter and the
// peers' mkfs programs.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/diskutil/DiskutilRun.h"
#include "tests/diskutil/LoopDisk.h"
#include "tests/diskutil/PlistJson.h"
#include "tests/fixtures/ScopedTempDir.h"

namespace {
constexpr std::uint64_t MiB = 1024 * 1024;

// One partition that the tool must report. Its place in the vector gives its number: element 0 is
// partition 1.
struct ExpectedPartition {
    std::uint64_t sizeBytes;
    const char* content;
    const char* mkfs;  // {} is the partition; nullptr leaves it empty
    const char* kind;  // DAVolumeKind; "" for none
    const char* label;
};

// One image layout together with what the tool must say about it. A row has either a table with
// its partitions or, with an empty sfdisk text, at most one file system on the whole disk.
struct LayoutCase {
    const char* name;
    std::uint64_t sizeBytes;
    const char* sfdisk;     // "" for no table
    const char* scheme;     // the disk's Content
    // Only whether this is null counts: any text makes the test put an NTFS volume on the whole
    // disk.
    const char* wholeMkfs;  // for a disk without table
    const char* wholeKind;
    std::vector<ExpectedPartition> partitions;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LayoutCase. A failing row is then shown by its name instead of its raw bytes.
void PrintTo(const LayoutCase& row, std::ostream* out) { *out << row.name; }

// Ends right after -L, so the caller appends the label and the {} for the device. The label is not
// quoted and must be a single shell word.
const std::string ntfs = std::string(BRELVARO_MKFS) + " -t ntfs -F -L ";

// sfdisk counts in sectors of 512 bytes, the expected sizes are bytes: 81920 sectors are 40 MiB,
// 178176 are 87 MiB and 40960 are 20 MiB. The second start follows directly on the first
// partition, as in 2048 + 81920 = 83968. Change a size in the script and the expected one has to
// change too.
const LayoutCase layouts[] = {
    { "gpt_ntfs_exfat", 96 * MiB,
      "label: gpt\nstart=2048, size=81920, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n"
      "start=83968, size=81920, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n",
      "GUID_partition_scheme", nullptr, "",
      { { 40 * MiB, "Microsoft Basic Data", nullptr, "ntfs", "Daten" },
        { 40 * MiB, "Microsoft Basic Data", "mkfs.exfat -L Fotos {}", "exfat", "Fotos" } } },
    { "mbr_fat32", 96 * MiB, "label: dos\nstart=2048, size=178176, type=c\n", "FDisk_partition_scheme", nullptr, "",
      { { 87 * MiB, "DOS_FAT_32", "mkfs.fat -F 32 -n KARTE {}", "msdos", "KARTE" } } },
    { "whole_ntfs", 32 * MiB, "", "Windows_NTFS", "ntfs", "ntfs", {} },
    { "blank", 16 * MiB, "", "", nullptr, "", {} },
    { "gpt_efi_data", 64 * MiB,
      "label: gpt\nstart=2048, size=40960, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B\n"
      "start=43008, size=40960, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n",
      "GUID_partition_scheme", nullptr, "",
      { { 20 * MiB, "EFI", "mkfs.fat -F 16 -n EFI {}", "msdos", "EFI" }, { 20 * MiB, "Microsoft Basic Data", nullptr, "", "" } } },
};

class Inventory : public ::testing::TestWithParam<LayoutCase> {};

// Returns a copy of the disk's entry, or a null json when the name is not listed. The listing must
// hold AllDisksAndPartitions, because indexing a const json cannot add a missing key.
nlohmann::json entryFor(const nlohmann::json& listing, const std::string& name)
{
    for (const nlohmann::json& entry : listing["AllDisksAndPartitions"]) {
        if (entry["DeviceIdentifier"] == name)
            return entry;
    }
    return nullptr;
}

TEST_P(Inventory, ListingAndDescriptionsShowTheLayout)
{
    if (!canUseLoopDevices())
        GTEST_SKIP() << "needs root, loop devices, sfdisk and partx";
    const LayoutCase& row = GetParam();
    // Declared before the disk so that it is destroyed after it: the loop device is detached
    // before its image file is deleted.
    ScopedTempDir directory("brelvaro-diskutil");
    LoopDisk disk(directory.path(), row.sizeBytes, row.sfdisk);
    ASSERT_TRUE(disk.attached());
    if (row.wholeMkfs) {
        ASSERT_TRUE(disk.format(disk.path(), ntfs + "Ganz {}"));
    }
    for (unsigned index = 0; index < row.partitions.size(); ++index) {
        const ExpectedPartition& expected = row.partitions[index];
        // NTFS is picked by the expected kind, not by mkfs, which is null in such rows. A null
        // mkfs therefore leaves a partition empty only if its kind is not ntfs.
        if (std::string(expected.kind) == "ntfs") {
            ASSERT_TRUE(disk.format(disk.path(index + 1), ntfs + expected.label + " {}"));
        } else if (expected.mkfs) {
            ASSERT_TRUE(disk.format(disk.path(index + 1), expected.mkfs));
        }
    }

    const CommandResult list = runDiskutil("list -plist", {}, false);
    ASSERT_EQ(list.exitStatus, 0);
    const nlohmann::json entry = entryFor(plistAsJson(list.output), disk.name());
    // Has to stop the test, since indexing a const null json below would throw.
    ASSERT_FALSE(entry.is_null()) << list.output;
    EXPECT_EQ(entry["Size"], row.sizeBytes);
    EXPECT_EQ(entry["Content"], row.scheme);
    // Also an assertion that stops, because the loop indexes the array up to the expected count.
    // Rows without a table expect an empty array here.
    ASSERT_EQ(entry["Partitions"].size(), row.partitions.size());
    for (unsigned index = 0; index < row.partitions.size(); ++index) {
        EXPECT_EQ(entry["Partitions"][index]["DeviceIdentifier"], disk.partition(index + 1));
        EXPECT_EQ(entry["Partitions"][index]["Content"], row.partitions[index].content);
        EXPECT_EQ(entry["Partitions"][index]["Size"], row.partitions[index].sizeBytes);
    }
    // The same disk alone.
    const CommandResult one = runDiskutil("list -plist " + disk.name(), {}, false);
    ASSERT_EQ(one.exitStatus, 0);
    EXPECT_EQ(plistAsJson(one.output)["AllDisksAndPartitions"].size(), 1u);
    // Naming the disk may narrow the listing but must not change the entry itself.
    EXPECT_EQ(entryFor(plistAsJson(one.output), disk.name()), entry);

    const CommandResult all = runDiskutil("info -plist -all", {}, false);
    ASSERT_EQ(all.exitStatus, 0);
    const nlohmann::json descriptions = plistAsJson(all.output);
    // The descriptions are keyed by device name, for whole disks and partitions alike, so no
    // search as in entryFor is needed.
    const nlohmann::json& whole = descriptions[disk.name()];
    EXPECT_EQ(whole["DADeviceProtocol"], "Disk Image");
    EXPECT_EQ(whole["DADeviceInternal"], false);
    EXPECT_EQ(whole["DAMediaEjectable"], true);
    EXPECT_EQ(whole["DAMediaWhole"], true);
    // The file name LoopDisk gives to each image it creates; the full path is expected as the GUID
    // below.
    EXPECT_EQ(whole["DAMediaName"], "disk.img");
    EXPECT_EQ(whole["DADeviceGUID"], disk.image().string());
    EXPECT_EQ(whole["DAMediaSize"], row.sizeBytes);
    EXPECT_EQ(whole["DAMediaContent"], row.scheme);
    // value() supplies an empty string for a missing key, so a disk without a recognized volume
    // may leave the key out and still match a row with "".
    EXPECT_EQ(whole.value("DAVolumeKind", ""), row.wholeKind);
    for (unsigned index = 0; index < row.partitions.size(); ++index) {
        const ExpectedPartition& expected = row.partitions[index];
        const nlohmann::json& description = descriptions[disk.partition(index + 1)];
        EXPECT_EQ(description["DAMediaSize"], expected.sizeBytes);
        EXPECT_EQ(description["DAMediaContent"], expected.content);
        EXPECT_EQ(description["DADeviceGUID"], disk.image().string());
        EXPECT_EQ(description.value("DAVolumeKind", ""), expected.kind);
        EXPECT_EQ(description.value("DAVolumeName", ""), expected.label);
        // The test formats the partitions but mounts none of them, so no path may be reported.
        EXPECT_FALSE(description.contains("DAVolumePath"));
        // One device alone says the same.
        const CommandResult info = runDiskutil("info -plist " + disk.partition(index + 1), {}, false);
        ASSERT_EQ(info.exitStatus, 0);
        EXPECT_EQ(plistAsJson(info.output), description);
    }
}

// Runs the test once per row, each time with a new directory and loop disk.
INSTANTIATE_TEST_SUITE_P(Layouts, Inventory, ::testing::ValuesIn(layouts));

TEST(InventoryRefusals, IdentifiersThatAreNoKernelNames)
{
    // Path parts, a shell separator, capitals and quote characters: each must be refused with
    // status 1 and the message, not merely fail to be found.
    for (const char* identifier : { "../sda", "sda;x", "SDA", "sda1/..", "''" }) {
        const CommandResult info = runDiskutil(std::string("info -plist ") + shellQuoted(identifier));
        EXPECT_EQ(info.exitStatus, 1) << identifier;
        EXPECT_NE(info.output.find("kein gültiger Gerätename"), std::string::npos) << info.output;
    }
    // Status 2 stands for a wrong call, here list without -plist and an unknown verb, as opposed
    // to 1 for a refused name.
    EXPECT_EQ(runDiskutil("list").exitStatus, 2);
    EXPECT_EQ(runDiskutil("frobnicate").exitStatus, 2);
}
} // namespace

namespace {
TEST(InventoryForEveryUser, ListsAndDescribesWithoutRoot)
{
    // Only root may switch to another user id, so the test skips elsewhere, even though the
    // commands it checks must work without root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to become another user";
    for (const char* verb : { "list -plist", "info -plist -all" }) {
        // The supplementary groups are cleared as well, or the tool could still read devices
        // through a group inherited from root. Error output is merged in, so it shows up in the
        // failure text.
        const CommandResult run = runCommand("setpriv --reuid=65534 --regid=65534 --clear-groups " +
                                             std::string(BRELVARO_DISKUTIL) + " " + verb + " 2>&1");
        EXPECT_EQ(run.exitStatus, 0) << verb << run.output;
        EXPECT_TRUE(plistAsJson(run.output).is_object()) << verb << run.output;
    }
}
} // namespace
