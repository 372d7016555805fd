// ls: the entries of a directory, or the one file a path names.
#include <iomanip>
#include <ostream>

#include <nlohmann/json.hpp>

#include "extension/device/NTFSError.h"
#include "extension/ntfs/DirEntry.h"
#include "extension/ntfs/FileNameValue.h"
#include "extension/ntfs/NTFSVolume.h"
#include "tools/brelvaro-ntfs/Arguments.h"
#include "tools/brelvaro-ntfs/Commands.h"
#include "tools/brelvaro-ntfs/TextFormat.h"
#include "tools/brelvaro-ntfs/VolumePath.h"

namespace brelvaro::ntfscli {

namespace {
// What a listing needs before any file record is read. Size and times are left out on purpose,
// because listCommand takes them from the record.
struct ListedName {
    std::string name;
    std::uint64_t record = 0;
    std::uint8_t nameSpace = ntfs::FileNameValue::win32;
};

// Turns the resolved path into the names to show, so that listCommand treats a directory and a
// single file alike.
std::vector<ListedName> listedNames(ntfs::NTFSVolume& volume, const VolumePath& path, bool isDirectory, bool all)
{
    std::vector<ListedName> result;
    if (!isDirectory) {
        // A single file is listed under the name its path resolved to, without going through the
        // directory's entries.
        result.push_back({path.name, path.record, ntfs::FileNameValue::win32});
        return result;
    }
    // -a shows what a listing hides: the system files, "." and DOS names.
    for (const ntfs::DirEntry& entry : volume.list(path.record, all))
        if (all || ntfs::isListed(entry))
            result.push_back({entry.name, entry.recordNumber, entry.nameSpace});
    return result;
}

// Joins with exactly one slash: "/" and "a" give "/a", "/docs" and "a" give "/docs/a", and an
// empty directory text also gives "/a".
std::string entryPath(const VolumePath& directory, const std::string& name)
{
    const std::string& shown = directory.display;
    return shown.empty() || shown.back() != '/' ? shown + "/" + name : shown + name;
}

// Width of "YYYY-MM-DDTHH:MM:SS.fffffffZ", so that names line up.
constexpr int timeColumn = 28;
} // namespace

// Resolves the path, collects the names, then prints them bare, as a table or as a JSON array.
// Without an operand the root is listed.
int listCommand(ntfs::NTFSVolume& volume, const Arguments& arguments, std::ostream& out, std::ostream& err)
{
    VolumePath path = resolveVolumePath(volume, arguments.operands.size() > 1 ? arguments.operands[1] : "/");
    bool isDirectory = volume.info(path.record).isDirectory;
    std::vector<ListedName> names = listedNames(volume, path, isDirectory, arguments.all);

    // Bare names need no file record, so one bad record in a directory cannot disturb this form.
    if (!arguments.json && !arguments.longFormat) {
        for (const ListedName& name : names)
            out << name.name << '\n';
        return 0;
    }
    // Sizes and times come from each file's record: the copies in the
    // directory index are not always kept up to date.
    nlohmann::ordered_json json = nlohmann::ordered_json::array();
    // Stays 0 unless an entry is skipped; the listing still runs to its end.
    int status = 0;
    for (const ListedName& name : names) {
        // Declared outside the try block because the output below uses both.
        ntfs::NTFSVolume::FileInfo info;
        std::optional<std::string> target;
        try {
            info = volume.info(name.record);
            target = volume.linkTarget(name.record);
        } catch (const device::NTFSError& error) {
            // The device itself failing ends the listing; one bad record does not.
            if (error.kind() == device::NTFSError::Kind::io || !isDirectory)
                throw;
            // Pushes out the rows printed so far, so that the message follows them when both
            // streams go to one terminal.
            out.flush();
            err << "Übersprungen: " << entryPath(path, name.name) << ": " << error.description() << '\n';
            status = exitIncomplete;
            continue;
        }
        if (arguments.json) {
            nlohmann::ordered_json item;
            item["name"] = name.name;
            item["record"] = name.record;
            item["isDirectory"] = info.isDirectory;
            if (target)
                item["linkTarget"] = *target;
            item["size"] = info.size;
            item["modified"] = isoTime(info.modified);
            item["nameSpace"] = name.nameSpace;
            // Collected and written after the loop as one array. Skipped entries are absent from
            // it, and an empty directory gives [].
            json.push_back(std::move(item));
            continue;
        }
        // setw holds for the next value only, while left and right persist, hence the repeated
        // switching. The widths are minimums: a longer number pushes the row to the right and is
        // not cut. For a link the size column shows the length of its target.
        out << std::right << std::setw(8) << name.record << "  " << std::left << std::setw(6)
            << (target ? "Link" : kindName(info.isDirectory)) << std::right << std::setw(14)
            << (target ? target->size() : info.size) << "  " << std::left << std::setw(timeColumn)
            << isoTime(info.modified) << "  " << name.name << (target ? " -> " + *target : "") << '\n';
    }
    if (arguments.json)
        out << json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    return status;
}

} // namespace brelvaro::ntfscli
