/*
 * Creates files, directories, links and modification times on the host and turns failures into
 * NTFSError, mostly with the path and the system's message. A HostFile is provisional: it opens
 * and empties its path at construction, and its destructor deletes the file unless commit() has
 * succeeded. Links first clear whatever non-directory stands in their place.
 */
#include "tools/brelvaro-ntfs/HostFile.h"

#include <cerrno>
#include <cstring>

#include "extension/device/NTFSError.h"
#include "extension/device/SystemMessage.h"

namespace brelvaro::ntfscli {

namespace {
// Inside what the host's file clock can represent on every platform.
constexpr double earliestHostSeconds = -2208988800.0; // 1900-01-01
constexpr double latestHostSeconds = 7258118400.0;    // 2200-01-01

// An error of 0 means the stream failed without leaving an errno, so a general text stands in for
// the system message.
std::string hostError(const std::filesystem::path& path, int error)
{
    return path.string() + ": " + (error ? device::systemMessage(error) : "Schreiben fehlgeschlagen");
}
} // namespace

HostFile::HostFile(std::filesystem::path path) : m_path(std::move(path))
{
    // Cleared first, because a stale errno from an earlier call would otherwise be reported as the
    // reason.
    errno = 0;
    m_stream.open(m_path, std::ios::binary | std::ios::trunc);
    if (!m_stream)
        throw device::NTFSError::io(hostError(m_path, errno));
}

HostFile::~HostFile()
{
    if (m_committed)
        return;
    // Closed before removal, since some platforms refuse to delete an open file.
    m_stream.close();
    std::error_code ignored;
    std::filesystem::remove(m_path, ignored);
}

void HostFile::commit()
{
    errno = 0;
    // Closing flushes the buffer, so a full disk may show only here. Failures of earlier writes
    // also remain in the stream state. Either way m_committed stays false and the destructor
    // removes the file.
    m_stream.close();
    if (!m_stream)
        throw device::NTFSError::io(hostError(m_path, errno));
    m_committed = true;
}

void makeHostDirectory(const std::filesystem::path& path)
{
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error)
        throw device::NTFSError::io(path.string() + ": " + device::systemMessage(error.value()));
    // This check follows symbolic links, so a link to a directory is accepted.
    if (!std::filesystem::is_directory(path, error))
        throw device::NTFSError::invalidArgument(path.string() + ": kein Ordner");
}

namespace {
void clearPlaceFor(const std::filesystem::path& path)
{
    std::error_code error;
    // Looks at the link itself, not at what it points to: an old link is replaced, even a dangling
    // one, and its target survives.
    std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
    if (!error && std::filesystem::exists(status) && !std::filesystem::is_directory(status))
        std::filesystem::remove(path, error);
    // A missing path can be reported as an error too, but it just means the place is free.
    if (error && error != std::errc::no_such_file_or_directory)
        throw device::NTFSError::io(hostError(path, error.value()));
}
} // namespace

void makeHostLink(const std::filesystem::path& path, const std::string& target)
{
    clearPlaceFor(path);
    std::error_code error;
    std::filesystem::create_symlink(target, path, error);
    if (error)
        throw device::NTFSError::io(hostError(path, error.value()));
}

void makeHostHardLink(const std::filesystem::path& existing, const std::filesystem::path& path)
{
    // A directory at path is not removed, so creating the link then fails and throws.
    clearPlaceFor(path);
    std::error_code error;
    std::filesystem::create_hard_link(existing, path, error);
    if (error)
        throw device::NTFSError::io(hostError(path, error.value()));
}

void setHostModificationTime(const std::filesystem::path& path, device::Date date)
{
    double seconds = device::unixSeconds(date);
    // Times out of range are left unset without an error: 1601-01-01 is -11644473600, below the
    // lower bound, so the host file keeps the time it has.
    if (!(seconds >= earliestHostSeconds && seconds <= latestHostSeconds))
        return;
    // Ticks are whole nanoseconds: the host gets the time exactly.
    auto system = std::chrono::time_point_cast<std::chrono::system_clock::duration>(date);
    std::error_code error;
    std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(system), error);
    if (error)
        throw device::NTFSError::io(path.string() + ": " + device::systemMessage(error.value()));
}

// An unreadable time gives an empty result, not an exception. Rounding goes to the earlier tick,
// also before 1970.
std::optional<device::Date> hostModificationTime(const std::filesystem::path& path)
{
    std::error_code error;
    std::filesystem::file_time_type time = std::filesystem::last_write_time(path, error);
    if (error)
        return std::nullopt;
    // Nanoseconds below the tick are dropped, as NTFS cannot keep them.
    return std::chrono::floor<device::Ticks>(std::chrono::file_clock::to_sys(time));
}

} // namespace brelvaro::ntfscli
