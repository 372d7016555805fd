// Pass 2: the claimed clusters against $Bitmap.
#include <bit>

#include "extension/check/VolumeCheck.h"

namespace brelvaro::check {

// Splits the set bits into runs and appends them to lostClusters, growing the last piece when a
// run touches it. Calls must come in ascending order of first: bit 63 of word 0 gives {63, 1}, and
// bit 0 of word 1 then makes it {63, 2}.
void VolumeCheck::addLostClusters(std::uint64_t first, std::uint64_t bits)
{
    std::vector<ntfs::ClusterPiece>& pieces = m_findings.lostClusters;
    while (bits) {
        const int start = std::countr_zero(bits);
        const int length = std::countr_one(bits >> start);
        const std::uint64_t lcn = first + std::uint64_t(start);
        if (!pieces.empty() && pieces.back().lcn + pieces.back().length == lcn)
            pieces.back().length += std::uint64_t(length);
        else
            pieces.push_back({lcn, std::uint64_t(length)});
        // A run of 64 is cleared apart, since shifting a 64-bit value by 64 is undefined.
        bits = length == 64 ? 0 : bits & ~(((std::uint64_t(1) << length) - 1) << start);
    }
}

void VolumeCheck::checkClusterBitmap()
{
    ntfs::AttrStream stream = m_volume.dataStream(ntfs::SystemRecord::bitmap);
    // Bytes past the volume's clusters are never asked for.
    const device::Bytes bits = m_volume.read(stream, 0, std::int64_t(m_totalClusters / 8 + 1));

    const std::size_t words = m_claimed->wordCount();
    tell(Pass::clusters, 0, words);
    for (std::size_t index = 0; index < words; ++index) {
        const std::uint64_t claimed = m_claimed->word(index);
        std::uint64_t marked = 0;
        std::uint64_t known = 0; // clusters whose byte lies within the $Bitmap data
        for (std::size_t byte = 0; byte < 8; ++byte) {
            std::size_t at = index * 8 + byte;
            // Clusters past the end of the $Bitmap data stay unmarked, so a claimed one there is
            // reported as marked free.
            if (at >= bits.size())
                break;
            marked |= std::uint64_t(bits[at]) << (8 * byte);
            known |= std::uint64_t(0xFF) << (8 * byte);
        }
        const std::uint64_t first = std::uint64_t(index) * 64;
        // Keeps bits set past the last cluster from counting as lost: with 100 clusters, word 1
        // starts at 64 and only its low 36 bits remain.
        const std::uint64_t inVolume =
            m_totalClusters - first >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << (m_totalClusters - first)) - 1;

        // Stops once reporting() turns false, while the lost clusters below are still counted in
        // full.
        for (std::uint64_t free = claimed & ~marked; free && reporting(); free &= free - 1)
            problem("Cluster " + std::to_string(first + std::uint64_t(std::countr_zero(free))) +
                    " wird benutzt, ist aber als frei markiert");
        const std::uint64_t lost = ~claimed & marked & known & inVolume;
        m_result.unreferencedClusters += std::uint64_t(std::popcount(lost));
        addLostClusters(first, lost);
        if (index % 4096 == 4095)
            tell(Pass::clusters, index, words);
    }
    m_result.usedClusters = m_claimed->claimedCount();
    // Lost space is not damage, but peers that move clusters refuse it.
    if (m_result.unreferencedClusters > 0)
        problem(lostClustersText(m_result.unreferencedClusters), true);
    tell(Pass::clusters, words, words);
}

} // namespace brelvaro::check
