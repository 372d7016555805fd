/*
 * Turns packed run bytes into a RunList and back, and converts between run lists and cluster
 * pieces. Both coding directions carry the LCN of the last allocated run, since an LCN is stored
 * as a signed difference from it; holes store none and leave it unchanged. VCNs are not stored:
 * decoding adds up the lengths, so gaps between runs would be lost.
 */
#include "extension/ntfs/RunList.h"

#include "extension/device/ByteView.h"
#include "extension/device/NTFSError.h"

namespace brelvaro::ntfs {

// With startVCN 0, the bytes 11 05 64 11 03 F6 00 give 5 clusters at LCN 100, then 3 clusters at
// VCN 5 and LCN 90 (100 - 10).
RunList decodeRuns(std::span<const std::uint8_t> bytes, std::uint64_t startVCN)
{
    device::ByteView view(bytes);
    RunList runs;
    std::uint64_t vcn = startVCN;
    std::int64_t previousLCN = 0;
    std::size_t position = 0;
    while (position < view.size()) {
        std::uint8_t header = view.u8(position);
        if (header == 0)
            break;
        unsigned lengthBytes = header & 0x0F;
        unsigned offsetBytes = header >> 4;
        // Above 0x8F the high nibble asks for more than the 8 offset bytes raw can hold.
        if (header > 0x8F || lengthBytes == 0 || lengthBytes > 8)
            throw device::NTFSError::corrupt("Run-Liste");
        view.need(position + 1, lengthBytes + offsetBytes);
        std::uint64_t length = 0;
        for (unsigned i = 0; i < lengthBytes; ++i)
            length |= std::uint64_t(view.u8(position + 1 + i)) << (8 * i);
        if (length > UINT64_MAX - vcn)
            throw device::NTFSError::corrupt("Run-Liste");
        if (offsetBytes > 0) {
            std::uint64_t raw = 0;
            for (unsigned i = 0; i < offsetBytes; ++i)
                raw |= std::uint64_t(view.u8(position + 1 + lengthBytes + i)) << (8 * i);
            // Sign-extends a short difference, so F6 becomes -10. With 8 bytes the sign is already
            // in place, and a shift by 64 would be undefined.
            if (offsetBytes < 8 && (raw >> (8 * offsetBytes - 1)) & 1)
                raw |= ~0ULL << (8 * offsetBytes);
            std::int64_t delta = std::int64_t(raw);
            std::int64_t lcn;
            if (__builtin_add_overflow(previousLCN, delta, &lcn) || lcn < 0)
                throw device::NTFSError::corrupt("Run-Liste zeigt vor den Laufwerksanfang");
            runs.push_back({vcn, std::uint64_t(lcn), length});
            previousLCN = lcn;
        } else {
            runs.push_back({vcn, std::nullopt, length});
        }
        vcn += length;
        position += 1 + lengthBytes + offsetBytes;
    }
    return runs;
}

device::Bytes encodeRuns(const RunList& runs)
{
    device::Bytes out;
    std::int64_t previousLCN = 0;
    for (const Run& run : runs) {
        device::Bytes field;
        std::uint64_t length = run.length;
        // Ends once the last byte's top bit is clear: 200 becomes C8 00. Length 0 still gives one
        // byte, so the header is not mistaken for the end mark.
        do {
            field.push_back(std::uint8_t(length));
            bool more = length > 127;
            length >>= 8;
            if (!more)
                break;
        } while (true);
        std::uint8_t lengthBytes = std::uint8_t(field.size());
        if (!run.lcn) {
            out.push_back(lengthBytes);
            out.insert(out.end(), field.begin(), field.end());
            continue;
        }
        std::int64_t delta = std::int64_t(*run.lcn) - previousLCN;
        device::Bytes offset;
        // 200 takes C8 00, as C8 alone would decode as -56. A difference of 0 still takes a byte,
        // since no offset bytes mean a hole.
        do {
            offset.push_back(std::uint8_t(delta));
            bool more = delta < -128 || delta > 127;
            delta >>= 8;
            if (!more)
                break;
        } while (true);
        out.push_back(std::uint8_t(offset.size() << 4 | lengthBytes));
        out.insert(out.end(), field.begin(), field.end());
        out.insert(out.end(), offset.begin(), offset.end());
        previousLCN = std::int64_t(*run.lcn);
    }
    out.push_back(0);
    return out;
}

void mergePiecesIntoRuns(RunList& runs, const std::vector<ClusterPiece>& pieces)
{
    for (const ClusterPiece& piece : pieces) {
        if (piece.length == 0)
            continue;
        std::uint64_t vcn = runs.empty() ? 0 : runs.back().vcn + runs.back().length;
        // After 5 clusters at LCN 100, a piece at 105 lengthens the run; a hole at the end is
        // never lengthened.
        if (!runs.empty() && runs.back().lcn && *runs.back().lcn + runs.back().length == piece.lcn)
            runs.back().length += piece.length;
        else
            runs.push_back({vcn, piece.lcn, piece.length});
    }
}

std::vector<ClusterPiece> piecesOf(const RunList& runs)
{
    std::vector<ClusterPiece> pieces;
    for (const Run& run : runs)
        if (run.lcn && run.length)
            pieces.push_back({*run.lcn, run.length});
    return pieces;
}

} // namespace brelvaro::ntfs
