/*
 * Creates and removes the directories that volumes are mounted on, and records the created ones in
 * a text file, one path per line. make() turns the label into a file name, tries numbered variants
 * until one is free, hands the directory to the user and calls remember(). release() removes a
 * directory only if its exact path is in that record. Both change the record through LockedRecord,
 * so that parallel runs do not overwrite each other's lines.
 */
#include "tools/brelvaro-diskutil/MountPoints.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tools/brelvaro-diskutil/ToolError.h"

namespace fs = std::filesystem;

namespace brelvaro::diskutil {
namespace {
// A variable that is set but empty counts as unset, so the fallback applies.
fs::path setting(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return fs::path(value && *value ? value : fallback);
}

// The record is read and rewritten under an exclusive lock of its own file.
class LockedRecord {
public:
    explicit LockedRecord(const fs::path& file)
    {
        std::error_code ignored;
        fs::create_directories(file.parent_path(), ignored);
        // O_CREAT provides a file to lock on the first run, O_NOFOLLOW refuses a symbolic link in
        // its place, and O_CLOEXEC keeps programs started later from inheriting the lock. If
        // opening fails, lines() returns nothing and write() does nothing.
        m_fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX);
    }
    // Closing the descriptor also ends the lock, so the object must live from reading the lines
    // until they are written back.
    ~LockedRecord()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    LockedRecord(const LockedRecord&) = delete;
    LockedRecord& operator=(const LockedRecord&) = delete;

    std::vector<std::string> lines() const
    {
        std::vector<std::string> result;
        if (m_fd < 0)
            return result;
        std::string text;
        char buffer[4096];
        ssize_t got;
        ::lseek(m_fd, 0, SEEK_SET);
        while ((got = ::read(m_fd, buffer, sizeof buffer)) > 0)
            text.append(buffer, std::size_t(got));
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty())
                result.push_back(line);
        }
        return result;
    }
    void write(const std::vector<std::string>& lines) const
    {
        if (m_fd < 0)
            return;
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        // pwrite() names offset 0 itself because lines() leaves the file position at the end.
        if (::ftruncate(m_fd, 0) == 0 && ::pwrite(m_fd, text.data(), text.size(), 0) == ssize_t(text.size()))
            ::fsync(m_fd);
    }

private:
    int m_fd = -1;
};
} // namespace

MountPoints::MountPoints()
    : m_mediaRoot(setting("BRELVARO_MEDIA_ROOT", "/media")),
      m_record(setting("BRELVARO_DISKUTIL_STATE", "/run/brelvaro-diskutil") / "mount-points")
{
}

std::string MountPoints::componentFor(const std::string& label, const std::string& fallback)
{
    std::string name;
    // A slash would split the name into two path components, so "A/B" becomes "A_B". Bytes from
    // 0x80 up pass unchanged, which keeps UTF-8 labels intact.
    for (unsigned char c : label)
        name += (c == '/' || c < 0x20 || c == 0x7F) ? '_' : char(c);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.pop_back();
    // "." and ".." would mean the base folder or its parent; any name made only of dots is
    // replaced, as is one left empty by the trimming.
    if (name.empty() || name.find_first_not_of('.') == std::string::npos)
        name = fallback;
    return name;
}

fs::path MountPoints::make(const DesktopUser& user, const std::string& label, const std::string& fallback) const
{
    const fs::path base = m_mediaRoot / user.name;
    std::error_code error;
    fs::create_directories(base, error);
    // The outcome of create_directories() is judged here by whether a directory is there, which
    // covers one that existed before.
    if (!fs::is_directory(base))
        throw ToolError::failed("Der Ordner „" + base.string() + "“ lässt sich nicht anlegen.");
    const std::string component = componentFor(label, fallback);
    // The plain name comes first, then 1 to 99 are appended: X, X1, X2. An existing directory is
    // skipped even when it is empty.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = base / (attempt == 0 ? component : component + std::to_string(attempt));
        // mkdir() tests and creates in one step, so two runs cannot both take the same name.
        if (::mkdir(candidate.c_str(), 0755) != 0) {
            if (errno == EEXIST)
                continue;
            throw ToolError::failed("Der Einhängepunkt „" + candidate.string() + "“ lässt sich nicht anlegen: " +
                                    std::strerror(errno));
        }
        // The directory is not in the record yet and release() would leave it alone, so it is
        // removed on the spot when the handover fails.
        if (::chown(candidate.c_str(), user.uid, user.gid) != 0) {
            ::rmdir(candidate.c_str());
            throw ToolError::failed("Der Einhängepunkt „" + candidate.string() + "“ lässt sich nicht übergeben: " +
                                    std::strerror(errno));
        }
        remember(candidate);
        return candidate;
    }
    throw ToolError::failed("Für „" + component + "“ ist unter „" + base.string() + "“ kein Name mehr frei.");
}

void MountPoints::release(const fs::path& directory) const
{
    LockedRecord record(m_record);
    std::vector<std::string> lines = record.lines();
    if (std::find(lines.begin(), lines.end(), directory.string()) == lines.end())
        return;
    // Kept in the record while something still hides in it (a lazy unmount).
    if (::rmdir(directory.c_str()) != 0 && errno != ENOENT)
        return;
    // Also reached when the directory was already gone, so no stale line stays behind. Repeated
    // lines with this path go together.
    std::erase(lines, directory.string());
    record.write(lines);
}

void MountPoints::remember(const fs::path& directory) const
{
    // Reading and writing under one lock makes the append a single step for other runs.
    LockedRecord record(m_record);
    std::vector<std::string> lines = record.lines();
    lines.push_back(directory.string());
    record.write(lines);
}

} // namespace brelvaro::diskutil
