#include "tests/powercut/CutVerdict.h"

#include <regex>

#include "extension/check/CheckResult.h"
#include "extension/device/NTFSError.h"
#include "tests/ntfs/IndexShape.h"
#include "tests/powercut/RecordingDevice.h"
using namespace brelvaro::check;
using namespace brelvaro::framework;
using namespace brelvaro::fskit;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
// A record slot taken in the $MFT bitmap whose record never went out in use,
// and a record in use that no directory names: both are lost records; and
// clusters marked in use that nothing claims; and a first record whose copy
// in $MFTMirr was not written yet.
const std::regex lostSpaceTexts[] = {
    std::regex(R"(\d+ Cluster als belegt markiert, gehören aber zu keinem Eintrag \(verlorener Platz\))"),
    std::regex(R"(\$MFTMirr weicht bei MFT-Eintrag \d+ von \$MFT ab)"),
    std::regex(R"(MFT-Eintrag \d+: belegt=false, Belegungskarte=true)"),
    std::regex(R"(MFT-Eintrag \d+ ist belegt, steht aber in keinem Ordner)"),
    std::regex(R"(MFT-Eintrag \d+: Erweiterungseintrag von MFT-Eintrag \d+, den dessen Attributliste nicht nennt)"),
};

// An extension record that its base's list does not name is written before
// the base record that names it, or freed after the base no longer does:
// lost, like a record no directory names. It holds a copy of attributes
// the file's own records hold, so clusters both claim count as lost too.
const std::regex orphanExtension(R"(MFT-Eintrag (\d+): Erweiterungseintrag von MFT-Eintrag \d+, den dessen Attributliste nicht nennt)");
const std::regex doubleClaim(R"(Cluster (\d+) doppelt belegt \(Eintrag \d+\))");

bool claimedByOrphan(NTFSVolume& volume, const std::vector<std::string>& problems, std::uint64_t cluster)
{
    for (const std::string& problem : problems) {
        std::smatch orphan;
        if (!std::regex_match(problem, orphan, orphanExtension))
            continue;
        for (const Attribute& attribute : volume.readRecord(std::stoull(orphan[1])).attributes)
            for (const Run& run : attribute.runs)
                if (run.lcn && cluster >= *run.lcn && cluster - *run.lcn < run.length)
                    return true;
    }
    return false;
}

// The first path where two trees differ, for the message.
std::string firstDifference(const TreeModel& seen, const TreeModel& expected)
{
    // Missing and changed paths are reported before unexpected ones, so a renamed file shows up
    // under the name it should have.
    for (const auto& [path, item] : expected) {
        auto found = seen.find(path);
        if (found == seen.end())
            return "missing " + path;
        if (!(found->second == item))
            return path + " is a " + describe(found->second) + ", expected a " + describe(item);
    }
    for (const auto& [path, item] : seen)
        if (!expected.count(path))
            return "unexpected " + path;
    return "none";
}

bool eachByteOldOrNew(const Bytes& seen, const Bytes& before, const Bytes& after)
{
    if (seen.size() != before.size())
        return false;
    // The length must be the old one, but the new content may be shorter, and past its end only
    // old bytes count. With aaaa before and bb after, baaa passes and aaba fails.
    for (std::size_t i = 0; i < seen.size(); ++i)
        if (seen[i] != before[i] && (i >= after.size() || seen[i] != after[i]))
            return false;
    return true;
}

// The written file at its old size with bytes of either content, the rest
// of the tree as before.
bool partlyWritten(const TreeModel& seen, const TreeModel& before, const TreeModel& after, const std::string& path)
{
    if (seen.size() != before.size())
        return false;
    // The sizes are equal, so finding every old name also proves that there is no new one.
    for (const auto& [name, item] : before) {
        auto found = seen.find(name);
        if (found == seen.end())
            return false;
        if (name != path) {
            if (!(found->second == item))
                return false;
            continue;
        }
        const ItemState& now = found->second;
        if (now.isDirectory || !now.data || now.streams.size() != item.streams.size())
            return false;
        ItemState sameStreams = item;
        // Taking over the data seen makes the comparison below cover everything but the content,
        // which is then judged byte by byte.
        sameStreams.data = now.data;
        if (!(now == sameStreams) || !eachByteOldOrNew(*now.data, *item.data, *after.at(path).data))
            return false;
    }
    return true;
}
} // namespace

bool isLostSpace(const std::string& problem)
{
    // regex_match needs the whole text to fit, so a changed wording in the checker turns lost
    // space into a fault.
    for (const std::regex& pattern : lostSpaceTexts)
        if (std::regex_match(problem, pattern))
            return true;
    return false;
}

CutVerdict judgeCut(const Bytes& image, const TreeModel& before, const Step& step)
{
    CutVerdict verdict;
    std::unique_ptr<NTFSVolume> volume;
    try {
        volume = std::make_unique<NTFSVolume>(std::make_shared<ImageView>(image));
        // The index order is judged by the volume's own collation.
        volume->loadUpcase();
    } catch (const NTFSError& error) {
        verdict.faults.push_back("does not open: " + error.description());
        return verdict;
    }
    ObservedTree observed = observeTree(*volume);
    verdict.faults = observed.faults;
    if (::testing::AssertionResult sound = everyIndexSound(*volume); !sound)
        verdict.faults.push_back(std::string("index: ") + sound.message());
    try {
        CheckResult check = volume->check(false);
        verdict.lostClusters = check.unreferencedClusters > 0;
        for (const std::string& problem : check.problems) {
            std::smatch claim;
            if (isLostSpace(problem)
                || (std::regex_match(problem, claim, doubleClaim)
                    && claimedByOrphan(*volume, check.problems, std::stoull(claim[1]))))
                verdict.lostRecords = true;
            else
                verdict.faults.push_back("checker: " + problem);
        }
        verdict.staleSizes = int(check.notes.size());
    } catch (const NTFSError& error) {
        verdict.faults.push_back("checker stopped: " + error.description());
    }

    const TreeModel& after = step.after;
    const TreeModel& seen = observed.tree;
    if (seen == after) {
        verdict.sawNew = !(seen == before);
        return verdict;
    }
    if (seen == before)
        return verdict;
    verdict.sawBetween = true;
    if (step.promise == Promise::bytewise && partlyWritten(seen, before, after, step.path))
        return verdict;
    if (step.promise == Promise::bothNames) {
        // The new tree with the old names added: a name the step replaced
        // already holds the new file.
        TreeModel both = after;
        both.insert(before.begin(), before.end());
        if (seen == both)
            return verdict;
    }
    verdict.faults.push_back("tree is neither the old nor the new one: against the old, "
                             + firstDifference(seen, before) + "; against the new, " + firstDifference(seen, after));
    return verdict;
}

TornVerdict judgeTorn(const Bytes& image)
{
    TornVerdict verdict;
    std::unique_ptr<NTFSVolume> volume;
    try {
        // Only an NTFSError counts as detected damage; an exception of another type passes on to
        // the caller.
        volume = std::make_unique<NTFSVolume>(std::make_shared<ImageView>(image));
    } catch (const NTFSError& error) {
        verdict.detected.push_back("does not open: " + error.description());
        return verdict;
    }
    ObservedTree observed = observeTree(*volume);
    verdict.detected = observed.faults;
    try {
        CheckResult check = volume->check(false);
        for (const std::string& problem : check.problems)
            if (!isLostSpace(problem))
                verdict.detected.push_back("checker: " + problem);
    } catch (const NTFSError& error) {
        verdict.detected.push_back("checker stopped: " + error.description());
    }
    return verdict;
}
