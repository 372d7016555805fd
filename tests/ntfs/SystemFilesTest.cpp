// The volume's own files: records 0 to 23 other than the root, and $Extend
// with everything below it, read as any file but take no change at all.
#include <cerrno>
#include <functional>

#include <gtest/gtest.h>

#include "tests/ntfs/PlantedEntry.h"
#include "tests/ntfs/WritableVolume.h"
#include "tests/support/ErrorText.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
// Some calls name a file by parent and name, others by its record, so both ways are kept.
// isDirectory decides which further changes are tried on it.
struct Target {
    std::string path;
    std::uint64_t parent = 0;
    std::string name;
    std::uint64_t record = 0;
    bool isDirectory = false;
};

TEST(SystemFiles, TakeNoChangeAndSayWhy)
{
    SmallVolume small;
    {
        // The block ends this volume before the next one is opened on the same device, so the
        // planted entries are read back from the device and not from memory.
        std::unique_ptr<NTFSVolume> volume = preparedVolume(small.device);
        const std::uint64_t extend = volume->lookup("$Extend");
        // These entries are planted because create() below $Extend is among the calls that must be
        // refused.
        const std::uint64_t rmMetadata = plantEntry(*volume, extend, "$RmMetadata", true);
        plantEntry(*volume, rmMetadata, "$Txf", true);
        plantEntry(*volume, rmMetadata, "$Repair", false);
        volume->create(NTFSVolume::rootRecord, "frei", false);
        volume->create(NTFSVolume::rootRecord, "frei-ordner", true);
    }
    std::unique_ptr<NTFSVolume> volume = preparedVolume(small.device);
    std::vector<Target> targets;
    for (const char* path : {"$MFT", "$Volume", "$Bitmap", "$Boot", "$Secure", "$UpCase", "$Extend", "$Extend/$Quota",
                             "$Extend/$ObjId", "$Extend/$Reparse", "$Extend/$RmMetadata", "$Extend/$RmMetadata/$Txf",
                             "$Extend/$RmMetadata/$Repair"}) {
        std::string text = path;
        std::size_t slash = text.rfind('/');
        // A path without a slash lies in the root and is its own name. "$Extend/$RmMetadata/$Txf"
        // is split at the last slash into the parent "$Extend/$RmMetadata" and the name "$Txf".
        Target target{text, NTFSVolume::rootRecord, text};
        if (slash != std::string::npos) {
            target.parent = volume->lookup(text.substr(0, slash));
            target.name = text.substr(slash + 1);
        }
        target.record = volume->lookup(text);
        target.isDirectory = volume->info(target.record).isDirectory;
        targets.push_back(target);
    }
    const Date time = dateFromUnixSeconds(1700000000);
    // The copy is taken after the volume was prepared and the lookups are done, so anything
    // written up to then does not count as a change.
    const Bytes before = small.device->bytes;

    for (const Target& t : targets) {
        struct Change {
            const char* what;
            std::function<void()> call;
        };
        // The lambdas hold t by reference and run within the same pass of the loop. No stream "x"
        // exists on these files, so removing it must fail for lack of permission and not because
        // nothing was found.
        std::vector<Change> changes = {
            {"remove", [&] { volume->remove(t.parent, t.name); }},
            {"unlink", [&] { volume->unlink(t.parent, t.name); }},
            {"rename out", [&] { volume->rename(t.parent, t.name, NTFSVolume::rootRecord, "raus"); }},
            {"rename in place", [&] { volume->rename(t.parent, t.name, t.parent, "anders"); }},
            {"rename over", [&] {
                 // The entry moved is of the same kind as the one it would replace, so a clash
                 // between file and folder cannot be the reason for the refusal.
                 volume->rename(NTFSVolume::rootRecord, t.isDirectory ? "frei-ordner" : "frei", t.parent, t.name,
                                NTFSVolume::ExistingName::replace);
             }},
            {"set times", [&] { volume->setTimes(t.record, time, time, time); }},
            {"set a stream", [&] { volume->setStream(t.record, "x", Bytes{1}); }},
            {"remove a stream", [&] { volume->setStream(t.record, "x", std::nullopt); }},
        };
        // Folders are tried as the place where something new appears, by creation or by a move.
        // Files are tried for changes to their data and size.
        if (t.isDirectory) {
            changes.push_back({"create a file", [&] { volume->create(t.record, "neu", false); }});
            changes.push_back({"create a directory", [&] { volume->create(t.record, "neu", true); }});
            changes.push_back({"rename into", [&] { volume->rename(NTFSVolume::rootRecord, "frei", t.record, "frei"); }});
        } else {
            changes.push_back({"write", [&] { volume->write(t.record, 0, Bytes{1}); }});
            changes.push_back({"set the size", [&] { volume->setSize(t.record, 0, false); }});
            changes.push_back({"trim", [&] { volume->trimAllocation(t.record); }});
        }
        for (const Change& change : changes) {
            SCOPED_TRACE(t.path + ": " + change.what);
            try {
                change.call();
                // Recorded without ending the test, so the remaining changes and files are still
                // tried.
                ADD_FAILURE() << "no error";
            } catch (const NTFSError& error) {
                // Kind, POSIX code and text must be the same for each call, so a refusal for some
                // other reason, such as a name not found, does not pass.
                EXPECT_EQ(error.kind(), NTFSError::Kind::notPermitted) << error.description();
                EXPECT_EQ(error.posixCode(), EPERM);
                EXPECT_EQ(error.description(), "Systemdatei kann nicht geändert werden");
            }
        }
    }
    // Compared once after all attempts, so a difference does not tell which call wrote. Comparing
    // to a bool keeps the image's bytes out of the failure message.
    EXPECT_TRUE(small.device->bytes == before) << "a refused change wrote to the device";

    // Reading stays open to everyone.
    EXPECT_FALSE(volume->list(volume->lookup("$Extend/$RmMetadata"), false).empty());
    EXPECT_EQ(volume->readStream(volume->lookup("$Boot"), "")->size(), std::size_t(8192));
    // The root is the user's folder: its times and streams change.
    volume->setTimes(NTFSVolume::rootRecord, time, time, time);
    // There is nothing to compare here: a refusal would throw, and an uncaught exception fails the
    // test.
    volume->setStream(NTFSVolume::rootRecord, "x", Bytes{1});
}
} // namespace
