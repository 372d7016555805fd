// stat and streams: what the volume knows about one file or directory.
#include <ostream>

#include <nlohmann/json.hpp>

#include "extension/ntfs/NTFSVolume.h"
#include "tools/brelvaro-ntfs/Arguments.h"
#include "tools/brelvaro-ntfs/Commands.h"
#include "tools/brelvaro-ntfs/TextFormat.h"
#include "tools/brelvaro-ntfs/VolumePath.h"

namespace brelvaro::ntfscli {

// Resolves the path to a record, reads that record's information once and prints it as JSON or
// text. The caller must have made sure that operands[1] exists, since it is read without a check.
int statCommand(ntfs::NTFSVolume& volume, const Arguments& arguments, std::ostream& out)
{
    VolumePath path = resolveVolumePath(volume, arguments.operands[1]);
    ntfs::NTFSVolume::FileInfo info = volume.info(path.record);
    if (arguments.json) {
        nlohmann::ordered_json json;
        // The path and name come from the resolved path, the values after them from the file's
        // record.
        json["path"] = path.display;
        json["name"] = path.name;
        json["number"] = info.number;
        json["isDirectory"] = info.isDirectory;
        json["size"] = info.size;
        json["allocated"] = info.allocated;
        json["created"] = isoTime(info.created);
        json["modified"] = isoTime(info.modified);
        json["changed"] = isoTime(info.changed);
        json["accessed"] = isoTime(info.accessed);
        json["linkCount"] = info.linkCount;
        json["parent"] = info.parent;
        // A plain number here; the text form shows the same value as eight hex digits, enough for
        // 32 bits, with the names beside it.
        json["windowsAttributes"] = info.windowsAttributes;
        // The path is as typed and need not be UTF-8.
        out << json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
        return 0;
    }
    // Worked out first because the text depends on whether there are any names: without them the
    // brackets are left out and only the hex value remains.
    std::string attributes = attributeNames(info.windowsAttributes);
    // Captions are padded by hand to 21 columns, as in info, so that the values line up despite
    // the umlauts.
    out << "Pfad:                " << path.display << '\n'
        << "MFT-Eintrag:         " << info.number << '\n'
        << "Typ:                 " << kindName(info.isDirectory) << '\n'
        << "Größe:               " << info.size << " Bytes\n"
        << "Belegt:              " << info.allocated << " Bytes\n"
        << "Erstellt:            " << isoTime(info.created) << '\n'
        << "Geändert:            " << isoTime(info.modified) << '\n'
        << "MFT geändert:        " << isoTime(info.changed) << '\n'
        << "Letzter Zugriff:     " << isoTime(info.accessed) << '\n'
        << "Links:               " << info.linkCount << '\n'
        << "Übergeordnet:        " << info.parent << '\n'
        << "Attribute:           0x" << hexNumber(info.windowsAttributes, 8)
        << (attributes.empty() ? "" : " (" + attributes + ")") << '\n';
    return 0;
}

// Writes the stream names in the order the volume returns them. If there are none, it prints
// nothing and still returns 0. As in statCommand, operands[1] must exist.
int streamsCommand(ntfs::NTFSVolume& volume, const Arguments& arguments, std::ostream& out)
{
    VolumePath path = resolveVolumePath(volume, arguments.operands[1]);
    for (const std::string& name : volume.streamNames(path.record))
        out << name << '\n';
    return 0;
}

} // namespace brelvaro::ntfscli
