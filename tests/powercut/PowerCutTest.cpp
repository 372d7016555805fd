// Every workload on every geometry, cut after each of its device writes in
// turn (or every n-th with BRELVARO_POWERCUT_STRIDE=n; the default checks
// every prefix): the image must open, list, read and check with nothing worse
// than lost space, and hold the tree before or after the step that was cut.
#include <cstdlib>
#include <iostream>

#include <gtest/gtest.h>

#include "extension/check/CheckResult.h"
#include "tests/powercut/CutVerdict.h"
#include "tests/powercut/PowerCutRun.h"
using namespace brelvaro::check;
using namespace brelvaro::framework;
using namespace brelvaro::fskit;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
class PowerCut : public ::testing::TestWithParam<std::tuple<std::string, Geometry>> {};

TEST_P(PowerCut, EveryPrefixLeavesOldOrNewTreeAndLostSpaceAtMost)
{
    const auto& [name, geometry] = GetParam();
    const Bytes* base = baseImage(geometry);
    if (!base)
        GTEST_SKIP() << "mkntfs fehlt";
    Session session(*base);
    workloadNamed(name).run(session);
    {
        // The finished workload leaves nothing lost.
        CheckResult finished = session.volume().check(false);
        EXPECT_EQ(finished.problems, std::vector<std::string>{});
        EXPECT_EQ(finished.unreferencedClusters, 0u);
    }
    PrefixSummary summary = checkPrefixes(*base, session, strideFromEnvironment(1));
    std::cout << name << " on " << geometry.name() << ": " << summary.text() << "\n";
    EXPECT_GT(summary.checked, 100u);
    for (const std::string& fault : summary.faults)
        ADD_FAILURE() << fault;
}

INSTANTIATE_TEST_SUITE_P(Workloads, PowerCut,
                         ::testing::Combine(::testing::Values("manyFiles", "renames", "mixed", "saves", "attributeLists"),
                                            ::testing::Values(Geometry{4096, 512}, Geometry{512, 512}, Geometry{4096, 4096})),
                         [](const auto& info) {
                             return std::get<0>(info.param) + "_" + std::get<1>(info.param).name();
                         });
} // namespace
