/*
 * Rebuilds the images of interrupted writes from a log, on a sector boundary if wanted, and serves
 * such an image for reading with bounds checks.
 */
#include "tests/powercut/RecordingDevice.h"

#include <algorithm>
#include <cstring>

using namespace brelvaro::device;

std::vector<std::size_t> sectorCuts(const LoggedWrite& write, std::uint64_t sectorSize)
{
    std::vector<std::size_t> cuts;
    const std::uint64_t end = write.position + write.bytes.size();
    // Starts at the first boundary strictly after the position, so a cut of 0 bytes never appears.
    // A write of 2000 bytes at 1000 with 512-byte sectors gives 24, 536, 1048 and 1560.
    for (std::uint64_t boundary = (write.position / sectorSize + 1) * sectorSize; boundary < end; boundary += sectorSize)
        cuts.push_back(std::size_t(boundary - write.position));
    return cuts;
}

void applyWrites(Bytes& image, const std::vector<LoggedWrite>& log, std::size_t from, std::size_t to)
{
    for (std::size_t k = from; k < to; ++k)
        applyPart(image, log[k], log[k].bytes.size());
}

void applyPart(Bytes& image, const LoggedWrite& write, std::size_t bytes)
{
    // The count is clamped to the write, but the image must already reach to its end.
    std::copy_n(write.bytes.begin(), std::min(bytes, write.bytes.size()), image.begin() + std::ptrdiff_t(write.position));
}

void ImageView::readInto(std::uint64_t position, std::span<std::uint8_t> out)
{
    // Comparing with the space left avoids the overflow that position plus size could have.
    if (position > m_image.size() || out.size() > m_image.size() - position)
        throw NTFSError::io("Lesen über das Ende des Laufwerks hinaus (Position " + std::to_string(position) + ")");
    std::memcpy(out.data(), m_image.data() + position, out.size());
}
