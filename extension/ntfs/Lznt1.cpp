/*
 * Expands one LZNT1 compression unit chunk by chunk. The outer loop reads each chunk header, cuts
 * the matching windows out of input and output, and either copies the bytes or has the token
 * decoder fill the window. Back-references are resolved against that window alone, so none can
 * reach into an earlier chunk.
 */
#include "extension/ntfs/Lznt1.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "extension/device/NTFSError.h"

namespace brelvaro::ntfs {

namespace {
constexpr std::uint16_t chunkCompressed = 0x8000;
constexpr std::uint16_t chunkLengthMask = 0x0FFF;

[[noreturn]] void damaged(const char* what) { throw device::NTFSError::corrupt(std::string("LZNT1: ") + what); }

// Decodes one compressed chunk's tokens into out; returns the bytes produced.
std::size_t decodeChunk(std::span<const std::uint8_t> in, std::span<std::uint8_t> out)
{
    std::size_t read = 0;
    std::size_t written = 0;
    while (read < in.size()) {
        const std::uint8_t flags = in[read++];
        for (int bit = 0; bit < 8 && read < in.size(); ++bit) {
            // Flag bits are used from the lowest up: 0 for a literal byte, 1 for a two-byte
            // back-reference. The input may end before all eight are used.
            if (!(flags >> bit & 1)) {
                if (written >= out.size())
                    damaged("Block länger als 4096 Bytes");
                out[written++] = in[read++];
                continue;
            }
            if (read + 2 > in.size())
                damaged("Rückverweis abgeschnitten");
            const std::uint16_t token = std::uint16_t(in[read] | in[read + 1] << 8);
            read += 2;
            if (written == 0)
                damaged("Rückverweis vor den Blockanfang");
            // The more output there is, the more bits the offset takes: one
            // more for each doubling past 16 bytes (written stays below 4096).
            const unsigned offsetBits = std::max(4, int(std::bit_width(written - 1)));
            // With 16 bytes written, bit_width(15) is 4, leaving 12 length bits; with 17,
            // bit_width(16) is 5, leaving 11.
            const unsigned lengthBits = 16 - offsetBits;
            // With 100 bytes written there are 7 offset and 9 length bits, so token 0x0603 gives
            // length 3 + 3 = 6 and distance 3 + 1 = 4.
            const std::size_t length = (token & ((1u << lengthBits) - 1)) + 3;
            const std::size_t distance = (token >> lengthBits) + 1;
            if (distance > written)
                damaged("Rückverweis vor den Blockanfang");
            if (length > out.size() - written)
                damaged("Block länger als 4096 Bytes");
            std::uint8_t* to = out.data() + written;
            // memcpy needs separate ranges, which holds only when the distance is at least the
            // length.
            if (distance >= length) {
                std::memcpy(to, to - distance, length);
            } else {
                // Byte by byte: the reference overlaps the bytes it produces.
                const std::uint8_t* from = to - distance;
                for (std::size_t i = 0; i < length; ++i)
                    to[i] = from[i];
            }
            written += length;
        }
    }
    return written;
}
} // namespace

std::size_t Lznt1::decompress(std::span<const std::uint8_t> input, std::span<std::uint8_t> output)
{
    std::size_t read = 0;
    std::size_t written = 0;
    while (read + 2 <= input.size()) {
        const std::uint16_t header = std::uint16_t(input[read] | input[read + 1] << 8);
        if (header == 0)
            break;
        // Header 0xB003 has the compressed bit set and 3 in its low bits, so 4 bytes follow. The
        // result is 1 to 4096, never 0.
        const std::size_t stored = std::size_t(header & chunkLengthMask) + 1;
        read += 2;
        if (stored > input.size() - read)
            damaged("Block reicht über die Einheit hinaus");
        // A further nonzero header after the output is full is an error, not a quiet stop.
        if (written >= output.size())
            damaged("Einheit länger als ihre Größe");
        std::span<std::uint8_t> out = output.subspan(written, std::min(chunkBytes, output.size() - written));
        std::span<const std::uint8_t> in = input.subspan(read, stored);
        if (header & chunkCompressed) {
            std::size_t produced = decodeChunk(in, out);
            // A chunk that ends early stands for a full one: the rest reads as zeros.
            bool last = read + stored + 2 > input.size()
                        || (input[read + stored] | input[read + stored + 1] << 8) == 0;
            // Later chunks must start at a multiple of 4096: one that yields 100 bytes gets 3996
            // zeros if another follows. The last chunk keeps its short count, and the output
            // behind it is left untouched.
            if (!last && produced < out.size()) {
                std::fill(out.begin() + std::ptrdiff_t(produced), out.end(), 0);
                produced = out.size();
            }
            written += produced;
        } else {
            // A plain chunk is accepted only as a full 4096 bytes, and only when the output has
            // room for all of it.
            if (stored != chunkBytes || stored > out.size())
                damaged("unkomprimierter Block mit falscher Länge");
            std::memcpy(out.data(), in.data(), stored);
            written += stored;
        }
        read += stored;
    }
    return written;
}

} // namespace brelvaro::ntfs
