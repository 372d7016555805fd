/*
 * Reads, removes and replaces files relative to one directory descriptor, so renaming the
 * directory's path later does not redirect an access. The constructor opens the directory and
 * stores the reason if it must be refused; each operation consults that verdict. Reading checks
 * the opened descriptor rather than the name, and replacing writes a temporary file, syncs it and
 * renames it over the target.
 */
#include "platform/fskit/ContainerDirectory.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fskit/RandomBytes.h"

namespace {
constexpr mode_t othersMayWrite = S_IWGRP | S_IWOTH;

// Why a file or directory with this status is not ours alone; empty when it is.
std::string untrusted(const struct stat& status, const std::string& shown)
{
    if (status.st_uid != ::geteuid())
        return shown + " gehört nicht dem Benutzer des Treibers";
    if (status.st_mode & othersMayWrite)
        return shown + " ist für andere Benutzer beschreibbar";
    return {};
}

// write may take only part of the bytes, so the rest is offered again. An interrupted call is
// retried, and a result of 0 counts as failure, which keeps the loop from spinning.
bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        bytes.remove_prefix(std::size_t(put));
    }
    return true;
}

// For the name "a" and random bytes beginning with 3f, the result begins ".a.3f" and carries 12
// hex digits in all.
std::string temporaryName(std::string_view name)
{
    std::array<std::uint8_t, 6> random{};
    randomBytes(random);
    // Appended piece by piece: GCC 12 warns falsely about "." + std::string.
    std::string text(1, '.');
    text.append(name).push_back('.');
    for (std::uint8_t byte : random) {
        text += "0123456789abcdef"[byte >> 4];
        text += "0123456789abcdef"[byte & 15];
    }
    return text;
}
} // namespace

ContainerDirectory::ContainerDirectory(const std::filesystem::path& directory) : m_path(directory)
{
    m_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Without a descriptor the refusal stays empty: read then reports missing, while remove and
    // replace return false.
    if (m_fd < 0)
        return;
    struct stat status {};
    if (::fstat(m_fd, &status) != 0)
        m_refusal = "Ordner „" + m_path.string() + "“ ist nicht lesbar";
    else
        m_refusal = untrusted(status, "Ordner „" + m_path.string() + "“");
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

ContainerDirectory::Read ContainerDirectory::read(std::string_view name, std::size_t maxBytes) const
{
    Read result;
    if (m_fd < 0)
        return result;
    const std::string file(name);
    // Non-blocking, so that a FIFO placed under the name cannot hold the driver up.
    int fd = ::openat(m_fd, file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return result;
        // O_NOFOLLOW makes the open fail with ELOOP when the name is a symbolic link.
        if (errno == ELOOP) {
            result.status = Read::Status::refused;
            result.reason = shown(name) + " ist ein symbolischer Verweis";
        } else {
            result.status = Read::Status::failed;
        }
        return result;
    }
    struct stat status {};
    // Comes after the open, so a name that does not exist is reported missing even in a refused
    // directory.
    if (!m_refusal.empty()) {
        result.status = Read::Status::refused;
        result.reason = m_refusal;
    } else if (::fstat(fd, &status) != 0) {
        result.status = Read::Status::failed;
    } else if (!S_ISREG(status.st_mode)) {
        result.status = Read::Status::refused;
        result.reason = shown(name) + " ist keine gewöhnliche Datei";
    } else if (std::string why = untrusted(status, shown(name)); !why.empty()) {
        result.status = Read::Status::refused;
        result.reason = why;
    } else if (std::uint64_t(status.st_size) > maxBytes) {
        result.status = Read::Status::refused;
        result.reason = shown(name) + " ist zu groß";
    } else {
        result.status = Read::Status::read;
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
            // The file can grow after fstat, so the limit is checked again on what has actually
            // arrived.
            if (result.bytes.size() > maxBytes) {
                result.status = Read::Status::refused;
                result.reason = shown(name) + " ist zu groß";
                break;
            }
        }
        // No partial content leaves with a refused or failed status.
        if (result.status != Read::Status::read)
            result.bytes.clear();
    }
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
    // O_EXCL fails on an existing name instead of writing into it. Sharing the target's directory
    // lets renameat swap the file in atomically.
    int fd = ::openat(m_fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // Synced before the rename, so that the name does not come to stand for content not yet
    // written out.
    bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    // close stands on the left of && so that it runs even after a failed write.
    written = ::close(fd) == 0 && written;
    // The rename replaces the name itself, even a symbolic link placed there.
    if (written && ::renameat(m_fd, temporary.c_str(), m_fd, std::string(name).c_str()) == 0)
        return true;
    ::unlinkat(m_fd, temporary.c_str(), 0);
    return false;
}
