// Namespace changes cut short at each of their device writes in turn:
// creates that split blocks, move the root into a block or grow the $MFT,
// removes that take entries out of inner blocks or empty a block, and
// renames. Each write is tried twice: refused alone (the engine's clean-up
// still reaches the device) and with the device gone from that write on, as
// when it is pulled out. Opened again, the volume may have lost space, never
// a name, a cluster or a block, and the change can then be made again.
#include <functional>
#include <iostream>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "extension/check/CheckResult.h"
#include "extension/device/Unicode.h"
#include "extension/ntfs/DirIndex.h"
#include "extension/ntfs/FileNameValue.h"
#include "tests/ntfs/IndexShape.h"
#include "tests/ntfs/WritableVolume.h"
using namespace brelvaro::check;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
// Fails every write from the given one on.
class CutOffDevice : public BlockDevice {
public:
    CutOffDevice(std::shared_ptr<BlockDevice> inner, int firstFailingWrite)
        : m_inner(std::move(inner)), m_firstFailingWrite(firstFailingWrite)
    {
    }
    void readInto(std::uint64_t position, std::span<std::uint8_t> out) override { m_inner->readInto(position, out); }
    void write(std::span<const std::uint8_t> data, std::uint64_t position) override
    {
        if (++m_writes >= m_firstFailingWrite)
            throw NTFSError::io("Gerät entfernt");
        m_inner->write(data, position);
    }
    bool isWritable() const override { return m_inner->isWritable(); }

private:
    std::shared_ptr<BlockDevice> m_inner;
    int m_firstFailingWrite;
    int m_writes = 0;
};

// The only findings an interrupted change may leave: a record slot taken in
// the $MFT bitmap whose record never went out in use (create stopped after
// allocating it, remove before giving it back), and a record in use that no
// directory names (create stopped before its index entry was committed,
// remove after the entry was gone). Both are lost records, with whatever
// clusters they hold, and nothing else refers to them; clusters marked in
// use that nothing claims; and a first record whose copy in $MFTMirr was not
// written yet, which the next write preparation puts in step.
const std::regex allowedProblems[] = {
    std::regex(R"(MFT-Eintrag \d+: belegt=false, Belegungskarte=true)"),
    std::regex(R"(MFT-Eintrag \d+ ist belegt, steht aber in keinem Ordner)"),
    std::regex(R"(\d+ Cluster als belegt markiert, gehören aber zu keinem Eintrag \(verlorener Platz\))"),
    std::regex(R"(\$MFTMirr weicht bei MFT-Eintrag \d+ von \$MFT ab)"),
};

bool allowed(const std::string& problem)
{
    for (const std::regex& pattern : allowedProblems)
        if (std::regex_match(problem, pattern))
            return true;
    return false;
}

// One change on a volume image: creating a file, removing a name, or
// renaming one, into another directory or the same, or over another file.
struct Change {
    enum class Kind { create, remove, rename, replace };
    std::string title;
    Bytes image;
    Kind kind = Kind::create;
    std::uint64_t directory = 0;
    std::string name;
    std::uint64_t toDirectory = 0; // rename only
    std::string newName;

    static Change creating(std::uint64_t directory, std::string name)
    {
        return renaming(directory, std::move(name), 0, "", Kind::create);
    }
    static Change removing(std::uint64_t directory, std::string name)
    {
        return renaming(directory, std::move(name), 0, "", Kind::remove);
    }
    static Change renaming(std::uint64_t from, std::string name, std::uint64_t to, std::string newName,
                           Kind kind = Kind::rename)
    {
        Change change;
        change.kind = kind;
        change.directory = from;
        change.name = std::move(name);
        change.toDirectory = to;
        change.newName = std::move(newName);
        return change;
    }

    void apply(NTFSVolume& volume) const
    {
        switch (kind) {
        case Kind::create:
            volume.create(directory, name, false);
            break;
        case Kind::remove:
            volume.remove(directory, name);
            break;
        case Kind::rename:
            volume.rename(directory, name, toDirectory, newName);
            break;
        case Kind::replace:
            volume.rename(directory, name, toDirectory, newName, NTFSVolume::ExistingName::replace);
            break;
        }
    }
};

// What a trial change did to the watched directory and the $MFT.
struct Effect {
    IndexShape before;
    IndexShape after;
    bool mftGrew = false;
};

// Builds volumes up to the state just before a change of the wanted kind.
class VolumeBuilder {
public:
    explicit VolumeBuilder(int clusterSize) : m_small(clusterSize), m_volume(preparedVolume(m_small.device)) {}

    NTFSVolume& volume() { return *m_volume; }

    // Long names fill blocks after a few entries and make the tree deep soon.
    static std::string nameFor(int number)
    {
        return "Akte " + std::to_string(number * 7919 % 10007) + " " + std::string(40, char('a' + number % 26));
    }

    std::vector<std::string> fill(std::uint64_t directory, int count)
    {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i)
            m_volume->create(directory, names.emplace_back(nameFor(m_next++)), false);
        return names;
    }

    // Makes changes from `candidates` one after the other until the next one
    // would have the wanted effect on the index of `watched`, and stops
    // before that one.
    Change until(const std::string& title, const std::vector<Change>& candidates, std::uint64_t watched,
                 const std::function<bool(const Effect&)>& wanted)
    {
        for (Change change : candidates) {
            change.title = title;
            change.image = m_small.device->bytes;
            Effect effect;
            effect.before = indexShape(*m_volume, watched);
            std::uint64_t records = m_volume->mftRecordCount();
            change.apply(*m_volume);
            effect.after = indexShape(*m_volume, watched);
            effect.mftGrew = m_volume->mftRecordCount() > records;
            if (!wanted(effect))
                continue;
            m_small.device->bytes = change.image;
            m_volume = preparedVolume(m_small.device);
            return change;
        }
        throw std::runtime_error(title + ": no change had the wanted effect");
    }

    Change createUntil(const std::string& title, std::uint64_t directory, const std::function<bool(const Effect&)>& wanted)
    {
        std::vector<Change> creates;
        for (int i = 0; i < 1000; ++i)
            creates.push_back(Change::creating(directory, nameFor(m_next++)));
        return until(title, creates, directory, wanted);
    }

    Change removeUntil(const std::string& title, std::uint64_t directory, const std::vector<std::string>& names,
                       const std::function<bool(const Effect&)>& wanted)
    {
        std::vector<Change> removes;
        for (const std::string& name : names)
            removes.push_back(Change::removing(directory, name));
        return until(title, removes, directory, wanted);
    }

    // Moves the names into `to` under new names.
    Change moveUntil(const std::string& title, std::uint64_t from, const std::vector<std::string>& names,
                     std::uint64_t to, std::uint64_t watched, const std::function<bool(const Effect&)>& wanted)
    {
        std::vector<Change> moves;
        for (const std::string& name : names)
            moves.push_back(Change::renaming(from, name, to, "Neu " + name));
        return until(title, moves, watched, wanted);
    }

    Change now(const std::string& title, Change change)
    {
        change.title = title;
        change.image = m_small.device->bytes;
        return change;
    }

private:
    SmallVolume m_small;
    std::unique_ptr<NTFSVolume> m_volume;
    int m_next = 0;
};

std::string pathOf(const TreeListing& tree, std::uint64_t directory, const std::string& name)
{
    for (const auto& [path, item] : tree)
        if (item.record == directory && item.isDirectory)
            return path + "/" + name;
    return name;
}

bool within(const std::string& path, const std::string& top)
{
    return !top.empty() && path.compare(0, top.size(), top) == 0
        && (path.size() == top.size() || path[top.size()] == '/');
}

// The names a change may take away and add. A renamed file must keep one
// of its two names; a renamed directory takes everything below it along,
// and is listed under one of its names only.
struct Expectation {
    std::string vanishing;
    std::string appearing;
    std::optional<std::uint64_t> keptRecord;
    TreeListing moved; // the renamed item and all below it, under the new name
    bool directory = false;
    // Within one directory the switch is one commit; a move between two
    // indexes commits twice and may leave a directory in both until a
    // rename or remove finishes it.
    bool oneIndex = false;
};

struct Aftermath {
    std::vector<std::string> damage;
    bool lostSpace = false;         // clusters or records nothing refers to
};

// What the change cut short left on `device`: lost or unexpected names,
// clusters in use but free, unsound indexes, checker findings beyond lost
// space; and the names it left twice.
Aftermath aftermath(const std::shared_ptr<MemoryDevice>& device, const TreeListing& before, const Expectation& expected)
{
    Aftermath result;
    std::vector<std::string>& found = result.damage;
    NTFSVolume volume(device);
    if (::testing::AssertionResult clusters = noClusterFreeAndUsed(volume); !clusters)
        found.push_back(clusters.message());
    if (::testing::AssertionResult sound = everyIndexSound(volume); !sound)
        found.push_back(sound.message());
    TreeListing now;
    try {
        now = engineTree(volume);
    } catch (const NTFSError& error) {
        found.push_back("listing: " + error.description());
    }
    std::vector<std::string> lost;
    for (const auto& [path, item] : before) {
        auto listed = now.find(path);
        if (listed == now.end() && !within(path, expected.vanishing))
            lost.push_back(path);
        else if (listed != now.end() && !(listed->second == item)
                 && !(path == expected.appearing && expected.keptRecord && listed->second.record == *expected.keptRecord))
            found.push_back("\u201E" + path + "\u201C now names record " + std::to_string(listed->second.record));
    }
    if (!lost.empty())
        found.push_back("lost " + std::to_string(lost.size()) + " names, among them \u201E" + lost.front() + "\u201C");
    for (const auto& [path, item] : now) {
        if (before.count(path))
            continue;
        // A created file is new under its name; a renamed item and what lies
        // below it keep their records.
        const bool created = path == expected.appearing && !expected.keptRecord && !item.isDirectory;
        auto moved = expected.moved.find(path);
        if (!created && (moved == expected.moved.end() || !(moved->second == item)))
            found.push_back("unexpected \u201E" + path + "\u201C");
    }
    if (expected.keptRecord && !now.count(expected.vanishing) && !now.count(expected.appearing))
        found.push_back("\u201E" + expected.vanishing + "\u201C lost under both names");
    if (expected.directory && expected.oneIndex && now.count(expected.vanishing) && now.count(expected.appearing)
        && now.at(expected.vanishing) == now.at(expected.appearing))
        found.push_back("directory \u201E" + expected.vanishing + "\u201C listed under both names");
    if (expected.directory && (now.count(expected.vanishing) || now.count(expected.appearing))) {
        const std::string& listedAs = now.count(expected.appearing) ? expected.appearing : expected.vanishing;
        for (const auto& [path, item] : expected.moved) {
            const std::string there = listedAs + path.substr(expected.appearing.size());
            if (!now.count(there))
                found.push_back("\u201E" + there + "\u201C missing below the renamed directory");
        }
    }
    CheckResult check = volume.check(false);
    result.lostSpace = check.unreferencedClusters > 0;
    for (const std::string& problem : check.problems) {
        if (!allowed(problem))
            found.push_back("checker: " + problem);
        else
            result.lostSpace = true;
    }
    for (const std::string& note : check.notes)
        found.push_back("checker note: " + note);
    return result;
}

enum class Fault { refusedWrite, deviceGone };

std::shared_ptr<BlockDevice> faulty(std::shared_ptr<MemoryDevice> memory, Fault fault, int write)
{
    if (fault == Fault::refusedWrite)
        return std::make_shared<FailDevice>(std::move(memory), write);
    return std::make_shared<CutOffDevice>(std::move(memory), write);
}

struct Interruptions {
    int writes = 0;                    // of the change when nothing fails
    int runs = 0;
    int lostSpace = 0;                 // runs that left lost space
    std::vector<std::string> damage;
};

// Runs the change once to count its writes, then once for each write and
// fault, and looks at what each left behind and at the volume after the
// change was made again.
Interruptions interruptEveryWrite(const Change& change)
{
    Interruptions result;
    auto counted = std::make_shared<FailDevice>(std::make_shared<MemoryDevice>(change.image), 0);
    NTFSVolume volume(counted);
    volume.prepareForWriting();
    const TreeListing before = engineTree(volume);
    const int preparation = counted->writes;
    change.apply(volume);
    result.writes = counted->writes - preparation;

    // Where the change ends, and how to finish it on a volume where it stopped.
    Expectation expected;
    const std::string path = pathOf(before, change.directory, change.name);
    if (change.kind == Change::Kind::create) {
        expected.appearing = path;
    } else {
        expected.vanishing = path;
        if (change.kind == Change::Kind::rename || change.kind == Change::Kind::replace) {
            expected.appearing = pathOf(before, change.toDirectory, change.newName);
            expected.keptRecord = before.at(path).record;
            expected.directory = before.at(path).isDirectory;
            expected.oneIndex = change.directory == change.toDirectory;
            for (const auto& [below, item] : before)
                if (within(below, path))
                    expected.moved[expected.appearing + below.substr(path.size())] = item;
        }
    }
    const bool moves = change.kind == Change::Kind::rename || change.kind == Change::Kind::replace;
    auto finish = [&](NTFSVolume& reopened, bool byRenaming) {
        TreeListing now = engineTree(reopened);
        // A rename cut off between its two entries leaves the file under both
        // names, as a second link: removing the old one completes the move.
        // A directory left so is finished by the same rename or by removing
        // the old name, whichever the user tries.
        if (moves && now.count(expected.vanishing) && now.count(expected.appearing)
            && now.at(expected.appearing).record == *expected.keptRecord) {
            if (byRenaming)
                change.apply(reopened);
            else
                reopened.remove(change.directory, change.name);
        } else if (change.kind == Change::Kind::create ? !now.count(expected.appearing) : now.count(expected.vanishing)) {
            change.apply(reopened);
        }
    };
    TreeListing finished = before;
    std::erase_if(finished, [&](const auto& item) { return within(item.first, expected.vanishing); });
    if (change.kind == Change::Kind::rename)
        finished.insert(expected.moved.begin(), expected.moved.end());
    if (change.kind == Change::Kind::replace)
        finished[expected.appearing] = before.at(expected.vanishing);

    for (Fault fault : {Fault::refusedWrite, Fault::deviceGone}) {
        for (int write = 1; write <= result.writes; ++write) {
            const std::string where = change.title + (fault == Fault::refusedWrite ? ", write " : ", device gone at write ")
                + std::to_string(write) + " of " + std::to_string(result.writes) + ": ";
            auto memory = std::make_shared<MemoryDevice>(change.image);
            {
                NTFSVolume interrupted(faulty(memory, fault, preparation + write));
                interrupted.prepareForWriting();
                try {
                    change.apply(interrupted);
                } catch (const NTFSError&) {
                    // Expected; what matters is what reached the device.
                }
            }
            Aftermath left = aftermath(memory, before, expected);
            ++result.runs;
            result.lostSpace += left.lostSpace;
            for (const std::string& text : left.damage)
                result.damage.push_back(where + text);

            for (bool byRenaming : expected.directory ? std::vector<bool>{true, false} : std::vector<bool>{false}) {
                const std::string how = where + (byRenaming ? "renamed again: " : "made again: ");
                auto copy = std::make_shared<MemoryDevice>(memory->bytes);
                try {
                    std::unique_ptr<NTFSVolume> again = preparedVolume(copy);
                    finish(*again, byRenaming);
                    TreeListing done = engineTree(*again);
                    if ((!expected.appearing.empty() && !done.count(expected.appearing))
                        || (!expected.vanishing.empty() && done.count(expected.vanishing)))
                        result.damage.push_back(how + "the change did not happen");
                } catch (const NTFSError& error) {
                    result.damage.push_back(how + error.description());
                    continue;
                }
                for (const std::string& text : aftermath(copy, finished, expected).damage)
                    result.damage.push_back(how + text);
            }
        }
    }
    return result;
}

// A split adds one block and leaves the depth; depth 0 stands for any.
bool splitsBlock(const Effect& effect, std::size_t depth, std::optional<bool> grows)
{
    return effect.before.hasAllocation && (depth == 0 || effect.before.depth == depth)
        && effect.after.depth == effect.before.depth && effect.after.markedBlocks == effect.before.markedBlocks + 1
        && (!grows || (effect.after.allocatedBytes > effect.before.allocatedBytes) == *grows);
}

// The first entry of the tree that is not in a leaf and not in the root.
std::string innerName(DirIndex& index)
{
    std::vector<IndexEntry> entries = index.rootEntries();
    for (int level = 0; entries.back().sub && level < 8; ++level) {
        if (level > 0 && entries.front().sub && !entries.front().isEnd)
            return utf8FromUTF16(nameUnits(entries.front().key));
        entries = index.loadNode(*entries.back().sub).entries;
    }
    throw std::runtime_error("no inner block");
}

std::vector<Change> changes(int clusterSize)
{
    std::vector<Change> list;
    {
        VolumeBuilder builder(clusterSize);
        std::uint64_t directory = builder.volume().create(5, "Ordner", true).record;
        list.push_back(builder.createUntil("create that moves the root into a block", directory,
                                           [](const Effect& e) { return !e.before.hasAllocation && e.after.hasAllocation; }));
        list.push_back(builder.createUntil("create that splits a block below the root", directory,
                                           [](const Effect& e) { return splitsBlock(e, 2, std::nullopt); }));
        list.push_back(builder.createUntil("create that moves a full root of separators down", directory,
                                           [](const Effect& e) { return e.before.depth == 2 && e.after.depth == 3; }));
        list.push_back(builder.createUntil("create that splits a block below an inner block", directory,
                                           [](const Effect& e) { return splitsBlock(e, 3, false); }));
        list.push_back(builder.createUntil("create that splits a block and grows the allocation", directory,
                                           [](const Effect& e) { return splitsBlock(e, 0, true); }));
        list.push_back(builder.createUntil("create that grows the $MFT", directory,
                                           [](const Effect& e) { return e.mftGrew; }));

        DirIndex index(builder.volume(), directory);
        list.push_back(builder.now("remove of an entry in an inner block",
                                   Change::removing(directory, innerName(index))));
        std::vector<std::string> names;
        for (const DirEntry& entry : builder.volume().list(directory, false))
            names.push_back(entry.name);
        list.push_back(builder.now("remove of a leaf entry", Change::removing(directory, names.back())));
        list.push_back(builder.now("rename within the directory",
                                   Change::renaming(directory, names.back(), directory, "Umbenannt")));
        list.push_back(builder.removeUntil("remove that empties a block", directory, names,
                                           [](const Effect& e) { return e.after.markedBlocks < e.before.markedBlocks; }));
        std::vector<DirEntry> rest = builder.volume().list(directory, false);
        list.push_back(builder.now("rename over a file in the same directory",
                                   Change::renaming(directory, rest.front().name, directory, rest.back().name,
                                                    Change::Kind::replace)));
    }
    {
        VolumeBuilder builder(clusterSize);
        std::uint64_t source = builder.volume().create(5, "Quelle", true).record;
        std::uint64_t target = builder.volume().create(5, "Ziel", true).record;
        std::vector<std::string> names = builder.fill(source, 150);
        std::vector<std::string> targetNames = builder.fill(target, 30);
        list.push_back(builder.moveUntil("move that splits a block of the target", source, names, target, target,
                                         [](const Effect& e) { return splitsBlock(e, 0, std::nullopt); }));
        std::vector<std::string> left;
        for (const DirEntry& entry : builder.volume().list(source, false))
            left.push_back(entry.name);
        list.push_back(builder.moveUntil("move that empties a block of the source", source, left, target, source,
                                         [](const Effect& e) { return e.after.markedBlocks < e.before.markedBlocks; }));
        list.push_back(builder.now("rename over a file in another directory",
                                   Change::renaming(source, list.back().name, target, targetNames.front(),
                                                    Change::Kind::replace)));
    }
    {
        VolumeBuilder builder(clusterSize);
        std::uint64_t first = builder.volume().create(5, "Eltern", true).record;
        std::uint64_t second = builder.volume().create(5, "Andere Eltern", true).record;
        std::uint64_t folder = builder.volume().create(first, "Mappe", true).record;
        builder.fill(folder, 3);
        builder.fill(builder.volume().create(folder, "Unterordner", true).record, 2);
        list.push_back(builder.now("rename of a directory with contents within its parent",
                                   Change::renaming(first, "Mappe", first, "Umbenannte Mappe")));
        list.push_back(builder.now("move of a directory with contents into another",
                                   Change::renaming(first, "Mappe", second, "Verschobene Mappe")));
    }
    {
        VolumeBuilder builder(clusterSize);
        std::uint64_t directory = builder.volume().create(5, "Leer", true).record;
        for (const std::string& name : builder.fill(directory, 60))
            builder.volume().remove(directory, name);
        list.push_back(builder.now("remove of an empty directory with index blocks",
                                   Change::removing(5, "Leer")));
    }
    return list;
}

class InterruptedWrite : public ::testing::TestWithParam<int> {};

TEST_P(InterruptedWrite, LeavesLostSpaceAtMost)
{
    SKIP_WITHOUT_MKNTFS();
    for (const Change& change : changes(GetParam())) {
        Interruptions interruptions = interruptEveryWrite(change);
        std::cout << change.title << ": " << interruptions.writes << " writes, each refused"
                  << " and cut off; " << interruptions.lostSpace
                  << " of " << interruptions.runs << " interruptions left lost space\n";
        EXPECT_GT(interruptions.writes, 1) << change.title;
        for (const std::string& text : interruptions.damage)
            ADD_FAILURE() << text;
    }
}

INSTANTIATE_TEST_SUITE_P(ClusterSizes, InterruptedWrite, ::testing::Values(4096, 65536));

// A directory's record that has room for a longer name beside the old one
// only once its root has moved to a block: whichever write of the rename is
// refused, the index space the move took is given back or mapped, never lost.
TEST(InterruptedRename, RefusedWriteOfADirectoryMovingItsRootLosesNoSpace)
{
    SKIP_WITHOUT_MKNTFS();
    VolumeBuilder builder(4096);
    std::uint64_t directory = builder.volume().create(5, "Fast voll", true).record;
    builder.createUntil("the last create before the root moves", directory,
                        [](const Effect& e) { return !e.before.hasAllocation && e.after.hasAllocation; });
    const Change rename = builder.now("rename", Change::renaming(5, "Fast voll", 5, std::string(120, 'L')));

    auto counted = std::make_shared<FailDevice>(std::make_shared<MemoryDevice>(rename.image), 0);
    NTFSVolume volume(counted);
    volume.prepareForWriting();
    const int preparation = counted->writes;
    rename.apply(volume);
    ASSERT_TRUE(indexShape(volume, directory).hasAllocation) << "the root did not move";
    const int writes = counted->writes - preparation;

    for (int write = 1; write <= writes; ++write) {
        auto memory = std::make_shared<MemoryDevice>(rename.image);
        {
            NTFSVolume interrupted(std::make_shared<FailDevice>(memory, preparation + write));
            interrupted.prepareForWriting();
            EXPECT_THROW(rename.apply(interrupted), NTFSError) << "write " << write;
        }
        NTFSVolume reopened(memory);
        EXPECT_EQ(reopened.check(false).unreferencedClusters, 0u) << "write " << write << " of " << writes;
        EXPECT_TRUE(noClusterFreeAndUsed(reopened)) << "write " << write;
        EXPECT_EQ(reopened.list(directory, false).size(), volume.list(directory, false).size()) << "write " << write;
    }
}

// What a rename in place that stopped between its writes left behind: one
// entry naming a directory under a name its record does not carry. The same
// rename, asked for again, takes that entry away and is done, or starts
// afresh; the checker then finds nothing.
struct StrayEntryCase {
    const char* what;
    std::string oldName;
    std::string newName;
    bool recordRenamed; // the record took the new name; else it kept the old
};

const StrayEntryCase strayEntryCases[] = {
    {"the new entry went in, the record kept the old name", std::string(200, 'M'), std::string(200, 'N'), false},
    {"the record took the new name, the old entry stayed", "Mappe", "Neue Mappe", true},
};

TEST(InterruptedRename, StrayEntryOfADirectoryRenamedInPlaceGoesWithTheNextRename)
{
    SKIP_WITHOUT_MKNTFS();
    for (const StrayEntryCase& c : strayEntryCases) {
        SCOPED_TRACE(c.what);
        VolumeBuilder builder(4096);
        NTFSVolume& volume = builder.volume();
        const FileReference firstDirectory = volume.create(5, "a", true);
        const FileReference secondDirectory = volume.create(5, "b", true);
        const std::uint64_t first = firstDirectory.record, second = secondDirectory.record;
        const std::uint64_t folder = volume.create(first, c.oldName, true).record;
        builder.fill(folder, 3);
        if (c.recordRenamed)
            volume.rename(first, c.oldName, second, c.newName);
        // The entry the interrupted rename left: a copy of the listed one
        // under the other parent and name.
        const std::uint64_t listedIn = c.recordRenamed ? second : first;
        const std::string listedAs = c.recordRenamed ? c.newName : c.oldName;
        std::vector<DirEntry> listed = volume.list(listedIn, false);
        auto entry = std::find_if(listed.begin(), listed.end(), [&](const DirEntry& e) { return e.name == listedAs; });
        ASSERT_NE(entry, listed.end());
        FileNameValue stray = FileNameValue::decode(entry->key);
        stray.parent = c.recordRenamed ? firstDirectory : secondDirectory;
        stray.name = utf16FromUTF8(c.recordRenamed ? c.oldName : c.newName);
        {
            DirIndex index(volume, c.recordRenamed ? first : second);
            index.insert(stray.encode(), entry->reference);
            index.commit();
        }
        ASSERT_FALSE(volume.check(false).problems.empty()) << "the stray entry went unnoticed";

        bool refused = false;
        try {
            volume.rename(first, c.oldName, second, c.newName);
        } catch (const NTFSError& error) {
            // A record that cannot hold both names is not renamed.
            ASSERT_EQ(error.kind(), NTFSError::Kind::unsupported) << error.description();
            refused = true;
        }
        TreeListing tree = engineTree(volume);
        const std::string kept = refused ? "a/" + c.oldName : "b/" + c.newName;
        const std::string gone = refused ? "b/" + c.newName : "a/" + c.oldName;
        EXPECT_TRUE(tree.count(kept) && tree.at(kept).record == folder) << kept;
        EXPECT_FALSE(tree.count(gone)) << gone;
        EXPECT_EQ(std::count_if(tree.begin(), tree.end(),
                                [&](const auto& item) { return item.first.rfind(kept + "/", 0) == 0; }),
                  3);
        CheckResult check = volume.check(false);
        EXPECT_TRUE(check.problems.empty()) << check.problems.front();
    }
}
} // namespace
