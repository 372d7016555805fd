/*
 * Replays a session's write log onto the base image and judges the image left at each chosen cut.
 * checkPrefixes keeps one running image, asks cutPoint which step the cut fell into and which tree
 * stood before it, passes both to judgeCut and adds the verdict to a PrefixSummary. The session
 * must have run its workload already, since its log and steps are only read here.
 */
#include "tests/powercut/PowerCutRun.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "tests/powercut/CutVerdict.h"
using namespace brelvaro::framework;
using namespace brelvaro::fskit;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
const TreeModel emptyTree;
} // namespace

std::string PrefixSummary::text() const
{
    return std::to_string(steps) + " steps, " + std::to_string(writes) + " writes, " + std::to_string(checked)
        + " prefixes checked; lost clusters after " + std::to_string(lostClusters) + ", lost records after "
        + std::to_string(lostRecords) + ", stale directory sizes after " + std::to_string(staleSizes)
        + ", step already done after " + std::to_string(sawNew) + ", in between (as promised) after "
        + std::to_string(sawBetween) + "; " + std::to_string(faults.size()) + " faults";
}

const Workload& workloadNamed(const std::string& name)
{
    // Built once, so the returned reference stays valid until the program ends.
    static const std::vector<Workload> all = workloads();
    for (const Workload& workload : all)
        if (workload.name == name)
            return workload;
    throw std::invalid_argument("no workload " + name);
}

std::size_t strideFromEnvironment(std::size_t fallback)
{
    const char* text = std::getenv("BRELVARO_POWERCUT_STRIDE");
    // Text that is no number parses as 0, which the next line raises to 1. Without that,
    // checkPrefixes would divide by zero.
    std::size_t stride = text ? std::size_t(std::strtoul(text, nullptr, 10)) : fallback;
    return std::max<std::size_t>(stride, 1);
}

CutPoint cutPoint(const Session& session, std::size_t landedWrites)
{
    const std::vector<Step>& steps = session.steps();
    // endWrite is the log size when the step finished, so it is exclusive. With steps ending at 3
    // and 7, 2 landed writes fall into the first step, and 3 into the second with nothing of it
    // written yet. A step that wrote nothing is never picked here.
    auto inProgress = std::find_if(steps.begin(), steps.end(), [&](const Step& s) { return s.endWrite > landedWrites; });
    // Everything has landed: the last step is returned with its own result as the tree before, so
    // only the finished tree counts. The session needs at least one step.
    if (inProgress == steps.end())
        return {&steps.back(), &steps.back().after};
    return {&*inProgress, inProgress == steps.begin() ? &emptyTree : &std::prev(inProgress)->after};
}

PrefixSummary checkPrefixes(const Bytes& base, const Session& session, std::size_t stride)
{
    PrefixSummary summary;
    const std::vector<LoggedWrite>& log = session.log();
    summary.writes = log.size();
    summary.steps = session.steps().size();
    Bytes image = base;
    std::size_t applied = 0;
    for (std::size_t landed = 0; landed <= log.size(); ++landed) {
        // With stride 4 and 10 writes, the cuts checked are 0, 4, 8 and 10.
        if (landed % stride != 0 && landed != log.size())
            continue;
        // Only the writes since the last checked cut are added, so the image is never rebuilt from
        // the base.
        applyWrites(image, log, applied, landed);
        applied = landed;
        CutPoint cut = cutPoint(session, landed);
        CutVerdict verdict = judgeCut(image, *cut.before, *cut.step);
        ++summary.checked;
        summary.lostClusters += verdict.lostClusters;
        summary.lostRecords += verdict.lostRecords;
        summary.staleSizes += verdict.staleSizes > 0;
        summary.sawNew += verdict.sawNew;
        // An in-between state counts as promised only if the verdict has no faults.
        summary.sawBetween += verdict.sawBetween && verdict.faults.empty();
        for (const std::string& fault : verdict.faults)
            summary.faults.push_back("after " + std::to_string(landed) + " of " + std::to_string(log.size())
                                     + " writes, in \u201E" + cut.step->title + "\u201C: " + fault);
    }
    return summary;
}
