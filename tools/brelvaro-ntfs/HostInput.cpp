/*
 * Reads a named host file or an already open stream through one pointer, so the reading code never
 * asks which of the two it has. Opening errors surface in the constructor, reading errors in read,
 * and both carry the source's name. readAll is a loop over read that adds an upper limit.
 */
#include "tools/brelvaro-ntfs/HostInput.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <istream>

#include "extension/device/NTFSError.h"
#include "extension/device/SystemMessage.h"
#include "tools/brelvaro-ntfs/StreamCopy.h"

namespace brelvaro::ntfscli {

namespace {
std::string hostError(const std::string& name, int error)
{
    // An error of 0 means the library left errno untouched, so a fixed text replaces the system
    // message.
    return name + ": " + (error ? device::systemMessage(error) : "Lesen fehlgeschlagen");
}
} // namespace

HostInput::HostInput(const std::optional<std::string>& path, std::istream& in)
    : m_stream(&in)
    , m_name(path ? *path : "Standardeingabe")
{
    if (!path)
        return;
    // A directory opens like a file and then reads as empty.
    std::error_code ignored;
    // A path that cannot be examined counts as no directory here; the open below then reports the
    // reason.
    if (std::filesystem::is_directory(*path, ignored))
        throw device::NTFSError::invalidArgument(m_name + ": ist ein Ordner");
    // Cleared first, so that an older error is not reported as this one.
    errno = 0;
    m_file.open(*path, std::ios::binary);
    if (!m_file)
        throw device::NTFSError::io(hostError(m_name, errno));
    // Points into this object itself, so a copied HostInput would read from the wrong stream.
    m_stream = &m_file;
}

HostInput::HostInput(std::istream& in, std::string name) : m_stream(&in), m_name(std::move(name)) {}

std::size_t HostInput::read(std::span<std::uint8_t> buffer)
{
    // After a short read eof stays set, and the next call ends here.
    if (m_stream->eof())
        return 0;
    errno = 0;
    m_stream->read(reinterpret_cast<char*>(buffer.data()), std::streamsize(buffer.size()));
    // A short read at the end sets eof and fail; anything else is a failure.
    if (m_stream->bad() || (m_stream->fail() && !m_stream->eof()))
        throw device::NTFSError::io(hostError(m_name, errno));
    return std::size_t(m_stream->gcount());
}

device::Bytes HostInput::readAll(std::uint64_t maxBytes)
{
    device::Bytes result;
    device::Bytes chunk(static_cast<std::size_t>(copyChunkBytes));
    while (std::size_t got = read(chunk)) {
        // Checked before appending, so result never exceeds the limit: with 1048576, exactly 1 MiB
        // passes and one more byte throws.
        if (result.size() + got > maxBytes)
            throw device::NTFSError::unsupported(m_name + ": mehr als " + std::to_string(maxBytes / 1048576) + " MiB");
        result.insert(result.end(), chunk.begin(), chunk.begin() + std::ptrdiff_t(got));
    }
    return result;
}

} // namespace brelvaro::ntfscli
