/*
 * Runs the same claims through ClusterMap and through a plain model with one bool per cluster, and
 * demands equal results. expectSameAsNaive drives both: it compares the reported clusters in
 * order, then the state of each cluster, the total and the unused bits of the last word. Three
 * tests feed it claims; the last one uses a ClusterMap alone, at a size where walking the model
 * would take too long.
 */
#include <gtest/gtest.h>

#include <random>

#include "extension/check/ClusterMap.h"

using namespace brelvaro::check;

namespace {
struct Claim {
    std::uint64_t first;
    std::uint64_t count;
    bool reporting;
};

// The plain model: one bool per cluster, reports in ascending order.
struct NaiveMap {
    std::vector<bool> bits;
    std::vector<std::uint64_t> again;
    std::size_t reportLimit;

    void claim(const Claim& c)
    {
        bool reporting = c.reporting;
        for (std::uint64_t i = c.first; i < c.first + c.count; ++i) {
            if (bits[i] && reporting) {
                again.push_back(i);
                // The limit is tested after the push, so a later reporting claim still adds one
                // cluster before it falls silent. The callback in expectSameAsNaive counts the
                // same way.
                reporting = again.size() < reportLimit;
            }
            bits[i] = true;
        }
    }
};

void expectSameAsNaive(std::uint64_t clusters, const std::vector<Claim>& claims, std::size_t reportLimit)
{
    ClusterMap map(clusters);
    NaiveMap naive{std::vector<bool>(clusters), {}, reportLimit};
    std::vector<std::uint64_t> again;
    for (const Claim& claim : claims) {
        map.claim(claim.first, claim.count, claim.reporting, [&](std::uint64_t c) {
            again.push_back(c);
            return again.size() < reportLimit;
        });
        naive.claim(claim);
    }
    EXPECT_EQ(again, naive.again);
    std::uint64_t claimed = 0;
    for (std::uint64_t i = 0; i < clusters; ++i) {
        claimed += naive.bits[i];
        ASSERT_EQ(map.contains(i), naive.bits[i]) << "cluster " << i;
        // Cluster 70, for example, is bit 6 of word 1.
        ASSERT_EQ(map.word(std::size_t(i / 64)) >> (i % 64) & 1, naive.bits[i]) << "cluster " << i;
    }
    EXPECT_EQ(map.claimedCount(), claimed);
    // With 200 clusters the last word holds 192 to 199 in its low 8 bits, so a shift by 8 must
    // leave 0. A multiple of 64 leaves no spare bits.
    if (clusters % 64) {
        EXPECT_EQ(map.word(map.wordCount() - 1) >> (clusters % 64), 0u) << "bits past the end";
    }
}

TEST(ClusterMap, ReportsClustersClaimedAgainInAscendingOrder)
{
    expectSameAsNaive(200, {{10, 20, true}, {0, 200, true}}, 1000);
    expectSameAsNaive(200, {{10, 20, true}, {15, 10, false}, {0, 200, true}}, 7);
}

TEST(ClusterMap, BoundariesOfWordsAndLevels)
{
    for (std::uint64_t clusters : {1u, 63u, 64u, 65u, 4095u, 4096u, 4097u, 262145u})
        expectSameAsNaive(clusters, {{0, 1, true}, {clusters - 1, 1, true}, {0, clusters, true}, {0, clusters, false}},
                          10);
}

TEST(ClusterMap, RandomClaimsMatchThePlainModel)
{
    std::mt19937_64 random(7);
    for (std::uint64_t clusters : {100u, 5000u, 300000u}) {
        std::vector<Claim> claims;
        for (int i = 0; i < 300; ++i) {
            std::uint64_t first = random() % clusters;
            // first is below clusters, so the modulus is at least 1 and the claim stays inside the
            // volume; a count of 0 can occur.
            std::uint64_t count = random() % std::min<std::uint64_t>(clusters - first, 1 + clusters / (1 + random() % 50));
            claims.push_back({first, count, random() % 4 != 0});
        }
        expectSameAsNaive(clusters, claims, 200);
    }
}

TEST(ClusterMap, ClaimingAClaimedVolumeAgainCostsLittle)
{
    // 2^28 clusters: claiming them all 100,000 times touches every word only
    // once; a plain map would walk 4 million words each time.
    const std::uint64_t clusters = std::uint64_t(1) << 28;
    ClusterMap map(clusters);
    map.claim(0, clusters, false, {});
    for (int i = 0; i < 100000; ++i)
        map.claim(0, clusters, false, {});
    // Reports 5 to 10: the callback returns false at 10, which spares a call for each remaining
    // cluster.
    map.claim(5, clusters - 5, true, [](std::uint64_t c) { return c < 10; });
    EXPECT_EQ(map.claimedCount(), clusters);
}
} // namespace
