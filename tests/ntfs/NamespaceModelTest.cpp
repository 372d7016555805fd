// A long random walk of creates, removes and renames against a model of the
// tree. After every operation the engine must list exactly what the model
// holds; at the end the checker, ntfs-3g and ntfsfix must agree with it.
// The seed is printed; BRELVARO_MODEL_SEED replays another one.
#include <array>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "extension/check/CheckResult.h"
#include "extension/device/Unicode.h"
#include "tests/fixtures/NTFSFixture.h"
#include "tests/ntfs/IndexShape.h"
#include "tests/ntfs/WritableVolume.h"
using namespace brelvaro::check;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
// A fixed default makes ordinary runs repeat the same walk.
constexpr std::uint32_t defaultSeed = 20240611;
// A multiple of 10 and of 100, so the last operation is still followed by the whole-tree
// comparison and the soundness checks.
constexpr int operationCount = 3000;

// Text without leading digits reads as 0, which is used as a seed like any other.
std::uint32_t modelSeed()
{
    const char* text = std::getenv("BRELVARO_MODEL_SEED");
    return text ? std::uint32_t(std::strtoul(text, nullptr, 10)) : defaultSeed;
}

// The names use only characters whose up-case mapping is plain, so the
// model can fold case on its own instead of asking the volume.
const std::u16string alphabet = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_. \u00E4\u00F6\u00FC\u00C4\u00D6\u00DC\u00E9\u00C9";

// Each lower-case letter of the alphabet lies 0x20 above its capital, for example 0xE4 and 0xC4. A
// letter added to the alphabet must be added here and in lower too, or the model would miss names
// that collide on the volume.
char16_t upper(char16_t unit)
{
    if ((unit >= u'a' && unit <= u'z') || unit == 0xE4 || unit == 0xF6 || unit == 0xFC || unit == 0xE9)
        return char16_t(unit - 0x20);
    return unit;
}

char16_t lower(char16_t unit)
{
    if ((unit >= u'A' && unit <= u'Z') || unit == 0xC4 || unit == 0xD6 || unit == 0xDC || unit == 0xC9)
        return char16_t(unit + 0x20);
    return unit;
}

// Works on UTF-16 units, the form in which NTFS compares names. The alphabet has no surrogate
// pairs, so one unit is one character.
std::u16string folded(const std::string& name)
{
    std::u16string units = utf16FromUTF8(name);
    for (char16_t& unit : units)
        unit = upper(unit);
    return units;
}

struct ModelDir;
// The directory sits behind a pointer, so moving an entry to another map leaves the ModelDir at
// its address, and pointers to it stay good across a rename.
struct ModelEntry {
    std::uint64_t record = 0;
    std::unique_ptr<ModelDir> dir; // none for a file
};
struct ModelDir {
    std::uint64_t record = 0;
    // The map itself would accept two names that differ in case alone, so sameFoldedName must be
    // asked before anything is added.
    std::map<std::string, ModelEntry> entries; // by the exact name
};

// Name and path are copies, but parent and entry point into the model. The entry pointer dangles
// once its name is erased from the parent's map.
struct Located {
    ModelDir* parent = nullptr;
    std::string name;
    std::string path;
    ModelEntry* entry = nullptr;
};

// The entry whose name equals this one regardless of case.
const std::string* sameFoldedName(const ModelDir& dir, const std::string& name)
{
    // Goes through the whole directory and folds each name again. The pointer returned is the
    // map's own key and ends with its entry, so replace copies it before erasing.
    std::u16string key = folded(name);
    for (const auto& [existing, entry] : dir.entries)
        if (folded(existing) == key)
            return &existing;
    return nullptr;
}

// Lists a directory before what it holds. Prefixes end in a slash except the root's, which is
// empty: for a directory a holding b, the prefixes are \"\" and \"a/\", and the paths are \"a\"
// and \"a/b\".
void collect(ModelDir& dir, const std::string& prefix, std::vector<Located>& entries,
             std::vector<std::pair<ModelDir*, std::string>>& directories)
{
    directories.emplace_back(&dir, prefix);
    for (auto& [name, entry] : dir.entries) {
        entries.push_back({&dir, name, prefix + name, &entry});
        if (entry.dir)
            collect(*entry.dir, prefix + name + "/", entries, directories);
    }
}

// Paths carry no trailing slash for directories; whether an entry is one is kept in the item, next
// to its record number.
void listModel(const ModelDir& dir, const std::string& prefix, TreeListing& tree)
{
    for (const auto& [name, entry] : dir.entries) {
        tree[prefix + name] = {entry.record, entry.dir != nullptr};
        if (entry.dir)
            listModel(*entry.dir, prefix + name + "/", tree);
    }
}

// A directory counts as containing itself, so a move of a directory directly into itself is caught
// as well.
bool contains(const ModelDir& tree, const ModelDir* candidate)
{
    if (&tree == candidate)
        return true;
    for (const auto& [name, entry] : tree.entries)
        if (entry.dir && contains(*entry.dir, candidate))
            return true;
    return false;
}

::testing::AssertionResult sameTree(const TreeListing& expected, const TreeListing& actual)
{
    std::ostringstream out;
    // Counts differences as well as limiting the output: matching names skip it, so zero at the
    // end means that both listings agree. The report stops at ten lines, and differences found
    // from the expected side use them up first.
    int shown = 0;
    for (const auto& [path, item] : expected) {
        auto found = actual.find(path);
        if (found == actual.end())
            out << "\n  missing: " << path;
        else if (!(found->second == item))
            out << "\n  differs: " << path << " (record " << found->second.record << ", expected " << item.record << ")";
        else
            continue;
        if (++shown == 10)
            break;
    }
    for (const auto& [path, item] : actual)
        if (!expected.count(path) && shown++ < 10)
            out << "\n  unexpected: " << path;
    if (shown == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the engine lists " << actual.size() << " names, the model "
                                         << expected.size() << ":" << out.str();
}

// Directories get a trailing slash, so a file where a directory should be shows up as a different
// path. Record numbers play no part in this comparison.
std::set<std::string> hostTree(const std::filesystem::path& root)
{
    std::set<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        paths.insert(std::filesystem::relative(entry.path(), root).string() + (entry.is_directory() ? "/" : ""));
    return paths;
}

std::set<std::string> hostPaths(const TreeListing& tree)
{
    std::set<std::string> paths;
    for (const auto& [path, item] : tree)
        paths.insert(path + (item.isDirectory ? "/" : ""));
    return paths;
}

// The order is relied on twice: pick casts the index of a weight to this type, and Seen::done is
// indexed by it. A new operation needs a weight in both lists at the same place and a larger
// array.
enum class Operation {
    createFile, createDirectory, createTaken, createInvalid, removeFile, removeDirectory,
    renameInPlace, renameCaseOnly, moveFile, moveDirectory, renameOntoOther
};

// Applies each operation to the volume and to a tree in memory, then compares the two. A step
// collects the model's entries, picks an operation, runs it and checks the directories it touched.
// The model decides beforehand whether the volume must accept or refuse, except for directory
// names too long for their record.
class ModelWalk {
public:
    // The number of names swings between the two bounds, so that blocks
    // fill and split, and then empty and are given back.
    ModelWalk(NTFSVolume& volume, std::uint32_t seed, std::size_t fewest, std::size_t most)
        : m_volume(volume), m_random(seed), m_fewest(fewest), m_most(most)
    {
        m_root.record = NTFSVolume::rootRecord;
    }

    // Runs one random operation and compares the listings of the directories
    // it touched, and every tenth time the whole tree; describes the
    // operation and the mismatch on failure.
    ::testing::AssertionResult step(int number)
    {
        // The last step may have erased entries these lists point to, so they are rebuilt from the
        // model before anything is picked.
        m_entries.clear();
        m_directories.clear();
        m_touched.clear();
        m_ran = false;
        m_refused = false;
        collect(m_root, "", m_entries, m_directories);
        // Between the bounds the direction stays as it is. With 5 and 300, the walk grows until
        // 300 names exist and then shrinks until 5 are left, instead of hovering around one size.
        if (m_entries.size() >= m_most)
            m_growing = false;
        if (m_entries.size() <= m_fewest)
            m_growing = true;
        Operation operation = pick();
        m_text = "operation " + std::to_string(number) + ": ";
        std::optional<IndexShape> before;
        std::uint64_t recordsBefore = m_volume.mftRecordCount();
        try {
            // The shape is taken before the operation so that count can see the change. In the
            // step that creates the large directory there is nothing to compare with yet.
            if (m_big)
                before = indexShape(m_volume, m_big->record);
            run(operation);
            if (before)
                count(*before, indexShape(m_volume, m_big->record));
        } catch (const NTFSError& error) {
            // Refusals the model foresees are caught in expectError, so an error that gets here
            // contradicts the model.
            return ::testing::AssertionFailure() << m_text << " threw " << error.description();
        }
        if (m_volume.mftRecordCount() > recordsBefore)
            ++m_seen.mftGrowths;
        // An operation that found nothing to work on has neither flag set and is not counted.
        if (m_refused)
            ++m_seen.refused;
        else if (m_ran)
            ++m_seen.done[std::size_t(operation)];
        if (m_unexpected)
            return ::testing::AssertionFailure() << m_text << " " << *m_unexpected;
        for (const ModelDir* dir : m_touched)
            if (::testing::AssertionResult same = sameDirectory(*dir); !same)
                return same << "\nafter " << m_text;
        if (number % 10 != 0)
            return ::testing::AssertionSuccess();
        return sameTree(tree(), engineTree(m_volume)) << "\nafter " << m_text;
    }

    // What the walk made the large directory's index go through.
    struct Seen {
        int newBlocks = 0;     // splits and push-downs
        int pushDowns = 0;
        int freedBlocks = 0;   // emptied blocks given back
        std::size_t depth = 1;
        int mftGrowths = 0;
        std::array<int, 11> done{}; // by Operation
        int refused = 0;            // failed as the model said
        int replaced = 0;           // renames that replaced another file or directory
    };
    const Seen& seen() const { return m_seen; }

    TreeListing tree() const
    {
        TreeListing listing;
        listModel(m_root, "", listing);
        return listing;
    }

private:
    // Counts operations and not blocks: one insert that marks two new blocks adds 1 to newBlocks.
    void count(const IndexShape& before, const IndexShape& after)
    {
        if (after.markedBlocks > before.markedBlocks)
            ++m_seen.newBlocks;
        if (after.markedBlocks < before.markedBlocks)
            ++m_seen.freedBlocks;
        // Only moving the root's entries into a block adds a level.
        if (after.depth > before.depth)
            ++m_seen.pushDowns;
        m_seen.depth = std::max(m_seen.depth, after.depth);
    }

    ::testing::AssertionResult sameDirectory(const ModelDir& dir)
    {
        TreeListing expected, listed;
        for (const auto& [name, entry] : dir.entries)
            expected[name] = {entry.record, entry.dir != nullptr};
        // Records below 24 belong to the system. The root directory lists some of them, and the
        // model does not know them.
        for (const DirEntry& entry : m_volume.list(dir.record, false))
            if (entry.recordNumber >= 24)
                listed[entry.name] = {entry.recordNumber, entry.isDirectory};
        return sameTree(expected, listed) << "\nin " << pathOf(dir);
    }

    Operation pick()
    {
        // The weights stand in the order of Operation. While growing, 46 of 79 are for creating
        // and 5 for removing; while shrinking, 5 of 81 are for creating and 48 for removing.
        const bool grow = m_growing;
        //                                   file dir taken invalid rmfile rmdir rename case movefile movedir onto
        std::discrete_distribution<int> kinds(grow ? std::initializer_list<double>{40, 6, 2, 1, 4, 1, 8, 4, 8, 3, 2}
                                                   : std::initializer_list<double>{4, 1, 2, 1, 40, 8, 8, 4, 8, 3, 2});
        return Operation(kinds(m_random));
    }

    // Count must be at least 1, since 0 - 1 would wrap to the largest size. Callers rule out an
    // empty list first.
    std::size_t below(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(m_random); }
    bool chance(double p) { return std::bernoulli_distribution(p)(m_random); }

    std::string randomName(bool mayBeLong = true)
    {
        // About one name in seven has 40 to 139 units, the others 1 to 20. Long names fill index
        // blocks sooner, and all stay below the 255 units NTFS allows.
        std::size_t length = mayBeLong && chance(0.15) ? 40 + below(100) : 1 + below(20);
        std::u16string units;
        for (std::size_t i = 0; i < length; ++i)
            units.push_back(alphabet[below(alphabet.size())]);
        // Windows does not accept a name ending in a dot or a space. The replacement also keeps
        // out the names made of dots alone.
        if (units.back() == u'.' || units.back() == u' ')
            units.back() = u'x';
        return utf8FromUTF16(units);
    }

    // Half of the new names go to one directory, so that its index grows
    // deep enough for splits, push-downs and emptied blocks.
    ModelDir& randomDirectory()
    {
        if (m_big && chance(0.5))
            return *m_big;
        // The list contains at least the root. The large directory is in it too, so its share
        // comes out above one half.
        return *m_directories[below(m_directories.size())].first;
    }

    // Looks in the list made at the start of the step, so a directory moved by this step still
    // shows its old path.
    std::string pathOf(const ModelDir& dir) const
    {
        for (const auto& [candidate, path] : m_directories)
            if (candidate == &dir)
                return path.empty() ? "/" : path;
        return "?";
    }

    // Chooses evenly among the files or among the directories, and gives null if there are none.
    // The large directory is left out, so it is not picked here for removal or for a move.
    Located* randomEntry(bool directories)
    {
        std::vector<Located*> candidates;
        for (Located& located : m_entries)
            if ((located.entry->dir != nullptr) == directories && located.entry->dir.get() != m_big)
                candidates.push_back(&located);
        return candidates.empty() ? nullptr : candidates[below(candidates.size())];
    }

    template <typename Call>
    void expectError(NTFSError::Kind kind, const std::string& description, Call&& call)
    {
        // Both the kind and the full text must match. A mismatch, or a call that succeeds, is
        // noted in m_unexpected, and step turns it into a failure. Callers leave the model
        // unchanged, so the listing comparison that follows also shows that the refused call
        // changed nothing.
        m_refused = true;
        try {
            call();
        } catch (const NTFSError& error) {
            if (error.kind() != kind || error.description() != description)
                m_unexpected = "failed with " + error.description() + " instead of " + description;
            return;
        }
        m_unexpected = "succeeded instead of failing with " + description;
    }

    // A directory is never renamed in place: one whose record cannot hold
    // the new name beside the old is refused and keeps its name, which the
    // model cannot tell beforehand.
    template <typename Call>
    bool renamedUnlessTooLong(bool isDirectory, Call&& call)
    {
        // Returns false for that one refusal alone, and the caller then leaves the model as it
        // was. The same error for a file, or any other error, is thrown on and fails the step.
        try {
            call();
        } catch (const NTFSError& error) {
            if (!isDirectory || error.kind() != NTFSError::Kind::unsupported
                || error.text() != "MFT-Eintrag voll (Name zu lang für diesen Ordner)")
                throw;
            m_refused = true;
            return false;
        }
        return true;
    }

    void run(Operation operation)
    {
        // Assumed to run until a case finds no entry to work on and takes it back.
        m_ran = true;
        switch (operation) {
        case Operation::createFile:
        case Operation::createDirectory: {
            ModelDir& dir = randomDirectory();
            m_touched.push_back(&dir);
            std::string name = randomName();
            bool isDirectory = operation == Operation::createDirectory;
            m_text += std::string("create ") + (isDirectory ? "directory " : "file ") + pathOf(dir) + " \u201E" + name + "\u201C";
            // The error is expected to carry the name asked for, which can differ in case from the
            // one already there.
            if (sameFoldedName(dir, name)) {
                expectError(NTFSError::Kind::exists, NTFSError::exists(name).description(),
                            [&] { m_volume.create(dir.record, name, isDirectory); });
                return;
            }
            // The volume goes first: if it throws, the model has not changed. The record number
            // comes from its answer, since the model cannot predict which record is free.
            ModelEntry entry{m_volume.create(dir.record, name, isDirectory).record, nullptr};
            if (isDirectory) {
                entry.dir = std::make_unique<ModelDir>();
                entry.dir->record = entry.record;
                // The first directory created becomes the large one that randomDirectory favours.
                if (!m_big)
                    m_big = entry.dir.get();
            }
            dir.entries.emplace(name, std::move(entry));
            return;
        }
        case Operation::createTaken: {
            Located* taken = m_entries.empty() ? nullptr : &m_entries[below(m_entries.size())];
            if (!taken)
                return void(m_ran = false);
            std::u16string units = utf16FromUTF8(taken->name);
            // Each unit gets a random case, so Ab1 may turn into aB1 or stay the same. Either way
            // the name is taken.
            for (char16_t& unit : units)
                unit = chance(0.5) ? upper(unit) : lower(unit);
            std::string name = utf8FromUTF16(units);
            m_touched.push_back(taken->parent);
            m_text += "create over " + taken->path + " as \u201E" + name + "\u201C";
            expectError(NTFSError::Kind::exists, NTFSError::exists(name).description(),
                        [&] { m_volume.create(taken->parent->record, name, false); });
            return;
        }
        case Operation::createInvalid: {
            // The forbidden character stands between two acceptable names of at most 20 units
            // each, so neither length nor ending gives another reason to refuse.
            std::string name = randomName(false) + (chance(0.5) ? ":" : "?") + randomName(false);
            ModelDir& dir = randomDirectory();
            m_touched.push_back(&dir);
            m_text += "create " + pathOf(dir) + " \u201E" + name + "\u201C";
            expectError(NTFSError::Kind::invalidName,
                        NTFSError::invalidName("\u201E" + name + "\u201C enthält unter Windows verbotene Zeichen").description(),
                        [&] { m_volume.create(dir.record, name, false); });
            return;
        }
        case Operation::removeFile:
        case Operation::removeDirectory: {
            Located* victim = randomEntry(operation == Operation::removeDirectory);
            if (!victim)
                return void(m_ran = false);
            m_touched.push_back(victim->parent);
            m_text += "remove " + victim->path;
            // A directory that still has entries must be refused and stays in the model.
            if (victim->entry->dir && !victim->entry->dir->entries.empty()) {
                expectError(NTFSError::Kind::notEmpty, NTFSError::notEmpty().description(),
                            [&] { m_volume.remove(victim->parent->record, victim->name); });
                return;
            }
            m_volume.remove(victim->parent->record, victim->name);
            // The name passed is the copy in Located, so erasing does not destroy its own key. The
            // victim's entry pointer is invalid from here on.
            victim->parent->entries.erase(victim->name);
            return;
        }
        case Operation::renameInPlace:
        case Operation::renameCaseOnly:
        case Operation::moveFile:
        case Operation::moveDirectory:
        case Operation::renameOntoOther: {
            // The two moves fix the kind of entry; the other renames take a directory one time in
            // five.
            Located* moved = randomEntry(operation == Operation::moveDirectory || (operation != Operation::moveFile && chance(0.2)));
            if (!moved)
                return void(m_ran = false);
            ModelDir* to = moved->parent;
            std::string name = randomName();
            if (operation == Operation::moveFile || operation == Operation::moveDirectory) {
                // The target may be the directory the entry is already in. If the name is kept as
                // well, this is a rename to itself, which must succeed.
                to = &randomDirectory();
                if (chance(0.5))
                    name = moved->name;
            } else if (operation == Operation::renameCaseOnly) {
                std::u16string units = utf16FromUTF8(moved->name);
                for (char16_t& unit : units)
                    unit = chance(0.5) ? upper(unit) : lower(unit);
                name = utf8FromUTF16(units);
            } else if (operation == Operation::renameOntoOther) {
                // There is at least one entry, since moved came from the same list. The pick may
                // be moved itself, which rename does not treat as a conflict.
                Located* other = &m_entries[below(m_entries.size())];
                to = other->parent;
                name = other->name;
            }
            m_text += "rename " + moved->path + " to " + pathOf(*to) + " \u201E" + name + "\u201C";
            rename(*moved, *to, name);
            return;
        }
        }
    }

    void rename(Located& moved, ModelDir& to, const std::string& name)
    {
        // Both ends are compared afterwards: the name must be gone from one and present in the
        // other.
        m_touched = {moved.parent, &to};
        // A taken name is refused before the move is looked at, or, every
        // other time, replaced.
        const std::string* taken = sameFoldedName(to, name);
        // A matching name with the same record is the entry being renamed, as when abc becomes
        // ABC, and is no conflict. Comparing records is enough because the walk makes no second
        // links to a file.
        if (taken && to.entries.at(*taken).record != moved.entry->record) {
            // Starts out false and flips before it is used, so the first conflict replaces and the
            // second is refused.
            m_replaceTaken = !m_replaceTaken;
            if (!m_replaceTaken) {
                expectError(NTFSError::Kind::exists, NTFSError::exists(name).description(),
                            [&] { m_volume.rename(moved.parent->record, moved.name, to.record, name); });
                return;
            }
            replace(moved, to, name, *taken);
            return;
        }
        // A directory cannot go below itself, as it would be cut off from the root. Its present
        // parent cannot lie inside it, so that case skips the search.
        if (moved.entry->dir && &to != moved.parent && contains(*moved.entry->dir, &to)) {
            expectError(NTFSError::Kind::invalidArgument,
                        NTFSError::invalidArgument("Ordner kann nicht in sich selbst verschoben werden").description(),
                        [&] { m_volume.rename(moved.parent->record, moved.name, to.record, name); });
            return;
        }
        if (!renamedUnlessTooLong(bool(moved.entry->dir),
                                  [&] { m_volume.rename(moved.parent->record, moved.name, to.record, name); }))
            return;
        // The entry is taken out before it goes in again. When the name and directory stay the
        // same, emplace would otherwise find the key present and add nothing.
        ModelEntry entry = std::move(moved.parent->entries.at(moved.name));
        moved.parent->entries.erase(moved.name);
        to.entries.emplace(name, std::move(entry));
    }

    // What may replace what: a file a file, a directory an empty one.
    void replace(Located& moved, ModelDir& to, const std::string& name, const std::string& taken)
    {
        // The checks follow the order in which the volume must report the errors. A directory
        // moved onto a file inside itself breaks two rules and has to fail as a move into itself,
        // not as a missing directory.
        const ModelEntry& target = to.entries.at(taken);
        auto call = [&] {
            m_volume.rename(moved.parent->record, moved.name, to.record, name, NTFSVolume::ExistingName::replace);
        };
        if (moved.entry->dir && &to != moved.parent && contains(*moved.entry->dir, &to)) {
            expectError(NTFSError::Kind::invalidArgument,
                        NTFSError::invalidArgument("Ordner kann nicht in sich selbst verschoben werden").description(), call);
            return;
        }
        if (moved.entry->dir && !target.dir) {
            expectError(NTFSError::Kind::notDirectory, NTFSError::notDirectory(name).description(), call);
            return;
        }
        if (!moved.entry->dir && target.dir) {
            expectError(NTFSError::Kind::isDirectory, NTFSError::isDirectory(name).description(), call);
            return;
        }
        if (target.dir && !target.dir->entries.empty()) {
            expectError(NTFSError::Kind::notEmpty, NTFSError::notEmpty().description(), call);
            return;
        }
        if (!renamedUnlessTooLong(bool(moved.entry->dir), call))
            return;
        // Taken refers to the key about to be erased, hence the copy. The old name can differ in
        // case from the new one: if Foo is replaced through a rename to foo, the key Foo goes and
        // foo is added.
        const std::string replaced = taken;
        ModelEntry entry = std::move(moved.parent->entries.at(moved.name));
        moved.parent->entries.erase(moved.name);
        to.entries.erase(replaced);
        to.entries.emplace(name, std::move(entry));
        ++m_seen.replaced;
    }

    NTFSVolume& m_volume;
    // The standard fixes what this generator yields but not how the distributions use it, so a
    // seed may give another walk with a different standard library.
    std::mt19937 m_random;
    std::size_t m_fewest;
    std::size_t m_most;
    bool m_growing = true;
    ModelDir m_root;
    // Points to a directory owned by its entry in the tree, and is null until the first directory
    // is created.
    ModelDir* m_big = nullptr;
    std::vector<Located> m_entries;
    std::vector<std::pair<ModelDir*, std::string>> m_directories;
    std::vector<const ModelDir*> m_touched;
    Seen m_seen;
    bool m_ran = false;
    bool m_refused = false;
    bool m_replaceTaken = false;
    std::string m_text;
    // Not cleared between steps, because the test stops at the first step that fails.
    std::optional<std::string> m_unexpected;
};

struct Geometry {
    int clusterSize;
    std::size_t fewestNames;
    std::size_t mostNames;
};

// GoogleTest finds this by argument lookup and prints the cluster size in place of the raw bytes
// of the struct.
void PrintTo(const Geometry& geometry, std::ostream* out)
{
    *out << geometry.clusterSize;
}

class NamespaceModel : public ::testing::TestWithParam<Geometry> {};

TEST_P(NamespaceModel, RandomOperationsKeepTheModelsTree)
{
    SKIP_WITHOUT_MKNTFS();
    const std::uint32_t seed = modelSeed();
    std::cout << "seed " << seed << " (BRELVARO_MODEL_SEED replays another)\n";
    SmallVolume small(GetParam().clusterSize);
    std::unique_ptr<NTFSVolume> volume = preparedVolume(small.device);
    // Adding the cluster size gives each geometry a walk of its own. The seed printed is the one
    // before the addition, and that is the value to set for a replay.
    ModelWalk walk(*volume, seed + std::uint32_t(GetParam().clusterSize), GetParam().fewestNames, GetParam().mostNames);
    for (int number = 1; number <= operationCount; ++number) {
        ASSERT_TRUE(walk.step(number)) << "seed " << seed;
        // These checks go through the whole volume, so they run once in a hundred operations; the
        // message therefore narrows a fault to the last hundred.
        if (number % 100 == 0) {
            ASSERT_TRUE(everyIndexSound(*volume)) << "after operation " << number << ", seed " << seed;
            ASSERT_TRUE(noClusterFreeAndUsed(*volume)) << "after operation " << number << ", seed " << seed;
        }
    }
    const TreeListing expected = walk.tree();
    const ModelWalk::Seen& seen = walk.seen();
    std::cout << "large directory: " << seen.newBlocks << " new blocks, " << seen.pushDowns << " root push-downs, "
              << seen.freedBlocks << " blocks given back, depth up to " << seen.depth << "; $MFT grew "
              << seen.mftGrowths << " times\n";
    auto done = [&](Operation operation) { return seen.done[std::size_t(operation)]; };
    std::cout << "done: " << done(Operation::createFile) << " files and " << done(Operation::createDirectory)
              << " directories created, " << done(Operation::removeFile) << " files and "
              << done(Operation::removeDirectory) << " directories removed, " << done(Operation::renameInPlace)
              << " renamed in place, " << done(Operation::renameCaseOnly) << " case-only, "
              << done(Operation::moveFile) << " files and " << done(Operation::moveDirectory)
              << " directories moved, " << seen.replaced << " over another; " << seen.refused
              << " refused as the model expected\n";
    // These bounds make sure that the walk reached the rare paths: splits, a deeper root, emptied
    // blocks, a growing $MFT. Changing the weights, the bounds on names or the seed can miss them
    // even though the volume does nothing wrong.
    EXPECT_GE(seen.newBlocks, 5);
    EXPECT_GT(seen.pushDowns, 0);
    EXPECT_GE(seen.freedBlocks, 2);
    EXPECT_GE(seen.depth, 3u);
    EXPECT_GT(seen.mftGrowths, 0);
    EXPECT_GT(seen.replaced, 0);

    EXPECT_TRUE(noClusterFreeAndUsed(*volume));
    EXPECT_TRUE(everyIndexSound(*volume));
    // A second volume on the same device has to find the tree from what was written there, not
    // from anything the first one holds in memory.
    NTFSVolume reopened(small.device);
    EXPECT_TRUE(sameTree(expected, engineTree(reopened)));
    CheckResult check = reopened.check(false);
    EXPECT_EQ(check.problems, std::vector<std::string>{});
    EXPECT_EQ(check.notes, std::vector<std::string>{});

    // The tools are needed just for the part below, so everything above has been judged by the
    // time the test skips.
    if (std::optional<std::string> missing = missingNTFSTools())
        GTEST_SKIP() << *missing;
    // Locals are destroyed in reverse order, so the mount goes before the directory that holds its
    // image.
    ScopedTempDir dir;
    saveImage(*small.device, dir / "model.img");
    EXPECT_TRUE(ntfsfixClean(dir / "model.img"));
    ScopedMount mount(dir / "model.img", "ro");
    EXPECT_EQ(hostTree(mount.path()), hostPaths(expected));
}

// Each entry gives the cluster size, then the fewest and the most names. The size also serves as
// the test's name, so it may appear once.
INSTANTIATE_TEST_SUITE_P(ClusterSizes, NamespaceModel,
                         ::testing::Values(Geometry{512, 5, 300}, Geometry{4096, 5, 300}, Geometry{65536, 5, 200}),
                         [](const auto& info) { return std::to_string(info.param.clusterSize); });
} // namespace
