/*
 * Exchanges the last two bytes of each 512-byte stride with the update sequence array, in both
 * directions. protectFixups() saves the tails and stamps a new sequence number over them;
 * applyFixups() compares the stamps and puts the saved bytes back. Both find the array through the
 * offset and count in the buffer's header.
 */
#include "extension/ntfs/Fixups.h"

#include <string>

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"
#include "extension/device/NTFSError.h"

namespace brelvaro::ntfs {

namespace {
constexpr std::size_t usaOffsetField = 4;
constexpr std::size_t usaCountField = 6;
} // namespace

void applyFixups(device::Bytes& buffer, std::string_view signature)
{
    if (buffer.size() < signature.size() || !std::equal(signature.begin(), signature.end(), buffer.begin()))
        throw device::NTFSError::corrupt("Kennung " + std::string(signature) + " fehlt");
    device::ByteView view(buffer);
    std::size_t usaOffset = view.u16(usaOffsetField);
    std::size_t count = view.u16(usaCountField);
    // The count includes the sequence number itself, so 3 stands for two strides, or 1024 bytes.
    if (count == 0 || buffer.size() < (count - 1) * fixupStride)
        throw device::NTFSError::corrupt("Fixup-Tabelle");
    std::uint16_t usn = view.u16(usaOffset);
    for (std::size_t i = 1; i < count; ++i) {
        // The first tail is at byte 510, the second at 1022.
        std::size_t tail = fixupStride * i - 2;
        // Strides before the failing one are already restored, so the buffer is of no use after
        // this throw.
        if (device::ByteView(buffer).u16(tail) != usn)
            throw device::NTFSError::corrupt("Block unvollständig geschrieben (Fixup " + std::to_string(i) + ")");
        std::uint16_t saved = device::ByteView(buffer).u16(usaOffset + 2 * i);
        device::setU16(buffer, saved, tail);
    }
}

void protectFixups(device::Bytes& buffer)
{
    device::ByteView view(buffer);
    std::size_t usaOffset = view.u16(usaOffsetField);
    std::size_t count = view.u16(usaCountField);
    // A malformed array is never built by our own serialisers; leave such a buffer alone.
    if (count == 0 || usaOffset + 2 * count > buffer.size() || (count - 1) * fixupStride > buffer.size())
        return;
    std::uint16_t usn = view.u16(usaOffset);
    // Passes over 0 when the number wraps: 0xFFFF is followed by 1.
    usn = usn == 0xFFFF ? 1 : std::uint16_t(usn + 1);
    device::setU16(buffer, usn, usaOffset);
    for (std::size_t i = 1; i < count; ++i) {
        std::size_t tail = fixupStride * i - 2;
        // Saved before the stamp on the same two bytes, or the original contents would be lost.
        buffer[usaOffset + 2 * i] = buffer[tail];
        buffer[usaOffset + 2 * i + 1] = buffer[tail + 1];
        device::setU16(buffer, usn, tail);
    }
}

void continueSequence(device::Bytes& fresh, std::span<const std::uint8_t> onDisk)
{
    device::ByteView view(fresh);
    std::size_t usaOffset = view.u16(usaOffsetField);
    // Either buffer being too short for the number leaves fresh as it was built.
    if (usaOffset + 2 > fresh.size() || usaOffset + 2 > onDisk.size())
        return;
    fresh[usaOffset] = onDisk[usaOffset];
    fresh[usaOffset + 1] = onDisk[usaOffset + 1];
}

} // namespace brelvaro::ntfs
