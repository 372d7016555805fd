/*
 * Reaches files by bare name through one directory descriptor that the constructor opens and the
 * destructor closes. The constructor also records the first objection to a folder on the way down,
 * and reading, removing and replacing all stop at it. Reads go through openTrusted(), which checks
 * the name, opens it and checks the opened file again before giving out a descriptor that its
 * caller must close. Replacing writes a temporary sibling and renames it over the name.
 */
#include "platform/fskit/ContainerDirectory.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fskit/RandomBytes.h"

namespace brelvaro::framework {

namespace {
// Mode 0664 & 0022 leaves 0020, so the file is refused; 0644 leaves 0.
constexpr mode_t othersMayWrite = S_IWGRP | S_IWOTH;

// Why a file or folder with this status is not trusted; empty when it is.
std::string untrusted(const struct stat& status, const std::string& shown)
{
    if (status.st_uid != 0 && status.st_uid != ::geteuid())
        return shown + " gehört nicht dem Benutzer des Treibers";
    if (status.st_mode & othersMayWrite)
        return shown + " ist für andere Benutzer beschreibbar";
    return {};
}

std::string untrustedFolder(int fd, const std::filesystem::path& path)
{
    const std::string shown = "Ordner „" + path.string() + "“";
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return shown + " ist nicht lesbar";
    return untrusted(status, shown);
}

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR)
            continue;
        // A write that returns 0 counts as failure, since repeating it might never end.
        if (put <= 0)
            return false;
        bytes.remove_prefix(std::size_t(put));
    }
    return true;
}

std::string temporaryName(std::string_view name)
{
    std::array<std::uint8_t, 6> random{};
    randomBytes(random);
    // Appended piece by piece: GCC 12 warns falsely about "." + std::string.
    std::string text(1, '.');
    // For the name "x" this gives ".x." and twelve hex digits; a byte 0xa7 becomes "a7".
    text.append(name).push_back('.');
    for (std::uint8_t byte : random) {
        text += "0123456789abcdef"[byte >> 4];
        text += "0123456789abcdef"[byte & 15];
    }
    return text;
}
} // namespace

// Walks down from the root one folder at a time, never following a link,
// and keeps the last descriptor: what was checked is what is used.
ContainerDirectory::ContainerDirectory(const std::filesystem::path& directory)
{
    char resolved[PATH_MAX];
    // Links are resolved before the walk, so O_NOFOLLOW meets one only if a folder was swapped
    // since; the walk then ends with m_fd still -1.
    if (!::realpath(directory.c_str(), resolved))
        return;
    m_path = resolved;
    int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    std::filesystem::path reached = "/";
    m_refusal = untrustedFolder(fd, reached);
    for (const std::filesystem::path& component : m_path.relative_path()) {
        int next = ::openat(fd, component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        if (next < 0)
            return;
        fd = next;
        reached /= component;
        // The first objection is kept and the walk goes on, so openTrusted() can still tell a
        // missing file from a refused one.
        if (m_refusal.empty())
            m_refusal = untrustedFolder(fd, reached);
    }
    m_fd = fd;
}

ContainerDirectory::~ContainerDirectory()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::string ContainerDirectory::shown(std::string_view name) const
{
    return "„" + (m_path / std::string(name)).string() + "“";
}

int ContainerDirectory::openTrusted(std::string_view name, Read& result) const
{
    result = Read{};
    // Without a directory the status stays at its default, missing.
    if (m_fd < 0)
        return -1;
    const std::string file(name);
    struct stat status {};
    if (::fstatat(m_fd, file.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            result.status = Read::Status::failed;
        return -1;
    }
    // Refused holds provisionally from here on; only a file that passes every check below with an
    // empty reason turns it into read.
    result.status = Read::Status::refused;
    if (!m_refusal.empty()) {
        result.reason = m_refusal;
        return -1;
    }
    if (S_ISLNK(status.st_mode)) {
        result.reason = shown(name) + " ist ein symbolischer Verweis";
        return -1;
    }
    if (!S_ISREG(status.st_mode)) {
        result.reason = shown(name) + " ist keine gewöhnliche Datei";
        return -1;
    }
    // Non-blocking, so that a FIFO put under the name meanwhile cannot hold the driver up.
    int fd = ::openat(m_fd, file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            result.status = Read::Status::missing;
        } else if (errno == ELOOP) {
            result.reason = shown(name) + " ist ein symbolischer Verweis";
        } else {
            result.status = Read::Status::failed;
        }
        return -1;
    }
    // The name may have changed hands since fstatat(), so the checks are repeated on the
    // descriptor that will be read.
    if (::fstat(fd, &status) != 0) {
        result.status = Read::Status::failed;
    } else if (!S_ISREG(status.st_mode)) {
        result.reason = shown(name) + " ist keine gewöhnliche Datei";
    } else {
        result.reason = untrusted(status, shown(name));
    }
    if (result.status == Read::Status::refused && result.reason.empty()) {
        result.status = Read::Status::read;
        return fd;
    }
    ::close(fd);
    return -1;
}

ContainerDirectory::Read ContainerDirectory::inspect(std::string_view name) const
{
    Read result;
    int fd = openTrusted(name, result);
    if (fd >= 0)
        ::close(fd);
    return result;
}

ContainerDirectory::Read ContainerDirectory::read(std::string_view name, std::size_t maxBytes) const
{
    Read result;
    int fd = openTrusted(name, result);
    if (fd < 0)
        return result;
    struct stat status {};
    // Turns away a file that is already too large before any of it is read.
    if (::fstat(fd, &status) == 0 && std::uint64_t(status.st_size) > maxBytes) {
        result.status = Read::Status::refused;
        result.reason = shown(name) + " ist zu groß";
        ::close(fd);
        return result;
    }
    char buffer[4096];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            result.status = Read::Status::failed;
            break;
        }
        if (got == 0)
            break;
        result.bytes.append(buffer, std::size_t(got));
        // The file can grow after fstat(), so the limit is checked per chunk; at most maxBytes +
        // 4096 bytes are ever collected.
        if (result.bytes.size() > maxBytes) {
            result.status = Read::Status::refused;
            result.reason = shown(name) + " ist zu groß";
            break;
        }
    }
    // A failed or refused read hands out no partial content.
    if (result.status != Read::Status::read)
        result.bytes.clear();
    ::close(fd);
    return result;
}

bool ContainerDirectory::remove(std::string_view name) const
{
    if (m_fd < 0 || !m_refusal.empty())
        return false;
    return ::unlinkat(m_fd, std::string(name).c_str(), 0) == 0;
}

bool ContainerDirectory::replace(std::string_view name, std::string_view bytes) const
{
    if (m_fd < 0 || !m_refusal.empty())
        return false;
    const std::string temporary = temporaryName(name);
    // O_EXCL makes a name that already exists an error instead of writing into it. Mode 0644 has
    // no write bit for group or others, so openTrusted() accepts the result.
    int fd = ::openat(m_fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // The bytes are synced before the rename, so the name does not point to content that is still
    // unwritten.
    bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    // close() stands first so that it runs even after a failed write; its own error also prevents
    // the rename.
    written = ::close(fd) == 0 && written;
    // The rename replaces the name itself, even a symbolic link placed there.
    if (written && ::renameat(m_fd, temporary.c_str(), m_fd, std::string(name).c_str()) == 0)
        return true;
    ::unlinkat(m_fd, temporary.c_str(), 0);
    return false;
}

} // namespace brelvaro::framework
