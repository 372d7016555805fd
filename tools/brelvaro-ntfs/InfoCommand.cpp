// info: geometry, identity and state of the volume.
#include <algorithm>
#include <ostream>

#include <nlohmann/json.hpp>

#include "Arguments.h"
#include "Commands.h"
#include "TextFormat.h"
#include "device/ByteView.h"
#include "device/NTFSError.h"
#include "ntfs/NTFSVolume.h"

namespace {
// $VOLUME_INFORMATION value of record 3.
namespace VolumeInformationField {
constexpr std::size_t majorVersion = 8;
constexpr std::size_t minorVersion = 9;
constexpr std::size_t flags = 10;
} // namespace VolumeInformationField

constexpr std::uint16_t volumeDirty = 0x0001;

struct VolumeVersion {
    unsigned major = 0;
    unsigned minor = 0;
    std::uint16_t flags = 0;
};

VolumeVersion readVolumeVersion(NTFSVolume& volume)
{
    MFTRecord record = volume.readRecord(SystemRecord::volume);
    auto found = std::find_if(record.attributes.begin(), record.attributes.end(),
                              [](const Attribute& a) { return a.type == AttrType::volumeInformation; });
    if (found == record.attributes.end() || !found->isResident())
        throw NTFSError::corrupt("$Volume ohne $VOLUME_INFORMATION");
    ByteView value(*found->residentValue);
    return {value.u8(VolumeInformationField::majorVersion), value.u8(VolumeInformationField::minorVersion),
            value.u16(VolumeInformationField::flags)};
}

std::string bytesText(std::uint64_t bytes) { return std::to_string(bytes) + " Bytes"; }
} // namespace

int infoCommand(NTFSVolume& volume, const Arguments& arguments, std::ostream& out)
{
    VolumeVersion version = readVolumeVersion(volume);
    const std::string label = volume.volumeName();
    const std::uint64_t freeBytes = volume.freeBytes();
    const bool dirty = version.flags & volumeDirty;
    const std::string versionText = std::to_string(version.major) + "." + std::to_string(version.minor);

    if (arguments.json) {
        nlohmann::ordered_json json;
        json["label"] = label;
        json["serialNumber"] = volume.serialNumber();
        // Beyond 2^53 a JSON number loses digits in most readers; the text keeps them all.
        json["serialNumberString"] = std::to_string(volume.serialNumber());
        json["serialNumberHex"] = hexNumber(volume.serialNumber(), 16);
        json["ntfsVersion"] = versionText;
        json["majorVersion"] = version.major;
        json["minorVersion"] = version.minor;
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
        out << json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
        return 0;
    }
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
