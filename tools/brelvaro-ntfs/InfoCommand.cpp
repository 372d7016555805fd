// info: geometry, identity and state of the volume.
#include <ostream>

#include <nlohmann/json.hpp>

#include "extension/ntfs/NTFSVolume.h"
#include "tools/brelvaro-ntfs/Arguments.h"
#include "tools/brelvaro-ntfs/Commands.h"
#include "tools/brelvaro-ntfs/TextFormat.h"

namespace brelvaro::ntfscli {

namespace {
std::string bytesText(std::uint64_t bytes) { return std::to_string(bytes) + " Bytes"; }
} // namespace

// Prints the same volume facts as either one JSON object or aligned text, chosen by
// arguments.json. Nothing is caught here, so an exception from the volume reaches the caller, and
// both branches return 0.
int infoCommand(ntfs::NTFSVolume& volume, const Arguments& arguments, std::ostream& out)
{
    // Version, label and free space are fetched once ahead of the branch, so both forms start from
    // the same values and an error in these calls comes before any output.
    const ntfs::VolumeInformation version = volume.volumeVersion();
    const std::string label = volume.volumeName();
    const std::uint64_t freeBytes = volume.freeBytes();
    const bool dirty = version.isDirty();
    const std::string versionText = std::to_string(version.majorVersion) + "." + std::to_string(version.minorVersion);

    if (arguments.json) {
        // ordered_json keeps the keys in the order they are assigned; a plain json object would
        // sort them by name.
        nlohmann::ordered_json json;
        json["label"] = label;
        json["serialNumber"] = volume.serialNumber();
        // Beyond 2^53 a JSON number loses digits in most readers; the text keeps them all.
        json["serialNumberString"] = std::to_string(volume.serialNumber());
        // Sixteen hex digits hold a full 64-bit number, and the text form below shows the serial
        // number the same way.
        json["serialNumberHex"] = hexNumber(volume.serialNumber(), 16);
        json["ntfsVersion"] = versionText;
        json["majorVersion"] = version.majorVersion;
        json["minorVersion"] = version.minorVersion;
        // The raw flags go out beside the dirty value, so a reader can also see bits that have no
        // key of their own.
        json["volumeFlags"] = version.flags;
        json["dirty"] = dirty;
        json["bytesPerSector"] = volume.bytesPerSector();
        json["clusterSize"] = volume.clusterSize();
        json["mftRecordSize"] = volume.mftRecordSize();
        json["indexRecordSize"] = volume.indexRecordSize();
        json["totalSectors"] = volume.totalSectors();
        json["totalBytes"] = volume.totalBytes();
        json["totalClusters"] = volume.totalClusters();
        json["mftLCN"] = volume.mftLCN();
        json["mftRecordCount"] = volume.mftRecordCount();
        json["freeBytes"] = freeBytes;
        // By default dump throws on a string that is not valid UTF-8; replace writes U+FFFD in its
        // place, so an odd label cannot cost the whole output.
        out << json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
        return 0;
    }
    // The captions are padded by hand to 21 columns, for example 12 characters and 9 blanks for
    // the first. setw would count bytes, and the two-byte umlauts in UTF-8 would shift their
    // lines. A new caption must keep to that width.
    out << "Bezeichnung:         " << label << '\n'
        << "Seriennummer:        " << hexNumber(volume.serialNumber(), 16) << '\n'
        << "NTFS-Version:        " << versionText << '\n'
        << "Dirty-Flag:          " << (dirty ? "gesetzt" : "nicht gesetzt") << " (Volume-Flags 0x"
        << hexNumber(version.flags, 4) << ")\n"
        << "Größe:               " << bytesText(volume.totalBytes()) << '\n'
        << "Frei:                " << bytesText(freeBytes) << '\n'
        << "Sektorgröße:         " << bytesText(std::uint64_t(volume.bytesPerSector())) << '\n'
        << "Sektoren:            " << volume.totalSectors() << '\n'
        << "Clustergröße:        " << bytesText(std::uint64_t(volume.clusterSize())) << '\n'
        << "Cluster:             " << volume.totalClusters() << '\n'
        << "MFT-Eintragsgröße:   " << bytesText(std::uint64_t(volume.mftRecordSize())) << '\n'
        << "Indexblockgröße:     " << bytesText(std::uint64_t(volume.indexRecordSize())) << '\n'
        << "MFT-Anfang:          Cluster " << volume.mftLCN() << '\n'
        << "MFT-Einträge:        " << volume.mftRecordCount() << '\n';
    return 0;
}

} // namespace brelvaro::ntfscli
