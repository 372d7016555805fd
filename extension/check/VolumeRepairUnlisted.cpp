// The repair's answer to records in use that no directory lists: a cut
// during create or remove leaves them. What holds nothing is given back;
// the rest is kept under found.NNN in "Gefundenes", so nothing is lost.
#include <cstdio>
#include <optional>
#include <set>

#include "extension/check/VolumeRepair.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/NTFSVolume.h"
#include "extension/ntfs/NameAttributes.h"

namespace brelvaro::check {

namespace {
bool holdsAnything(ntfs::NTFSVolume& volume, std::uint64_t record)
{
    ntfs::MFTRecord parsed = volume.readRecord(record);
    if (parsed.isDirectory())
        return !volume.list(record, true).empty();
    for (const ntfs::Attribute& attribute : parsed.attributes) {
        if (attribute.type != ntfs::AttrType::data)
            continue;
        if (attribute.isResident() ? !attribute.residentValue->empty() : attribute.dataSize > 0)
            return true;
    }
    return false;
}

// The directory the kept records go to, made in the root when missing.
std::uint64_t foundDirectoryRecord(ntfs::NTFSVolume& volume)
{
    std::optional<ntfs::DirEntry> entry = volume.find(ntfs::NTFSVolume::rootRecord, VolumeRepair::foundDirectory);
    if (!entry)
        return volume.create(ntfs::NTFSVolume::rootRecord, VolumeRepair::foundDirectory, true).record;
    if (!entry->isDirectory)
        throw device::NTFSError::exists(VolumeRepair::foundDirectory);
    return entry->recordNumber;
}

std::string foundName(int number)
{
    char text[16];
    std::snprintf(text, sizeof text, "found.%03d", number);
    return text;
}
} // namespace

void VolumeRepair::reclaimUnlisted(ntfs::NTFSVolume& volume, const RepairFindings& findings, Result& result)
{
    if (findings.unlistedRecords.empty())
        return;
    const std::set<std::uint64_t> unlisted(findings.unlistedRecords.begin(), findings.unlistedRecords.end());
    // A record whose directory is itself unlisted waits: kept, that
    // directory may list it again. When all wait (a loop), none does.
    std::vector<std::uint64_t> ready;
    for (std::uint64_t record : unlisted) {
        bool waits = false;
        try {
            for (const ntfs::NameAttr& name : ntfs::nameAttributes(volume.records().readRecordBytes(record)))
                waits = waits || (name.parent != record && unlisted.count(name.parent));
        } catch (const device::NTFSError&) {
        }
        if (!waits)
            ready.push_back(record);
    }
    if (ready.empty())
        ready.assign(unlisted.begin(), unlisted.end());

    std::size_t freed = 0;
    std::vector<std::pair<std::uint64_t, std::string>> kept;
    std::optional<std::uint64_t> found;
    int next = 0;
    for (std::uint64_t record : ready) {
        try {
            if (!holdsAnything(volume, record)) {
                volume.releaseUnlisted(record);
                ++freed;
                continue;
            }
            if (!found)
                found = foundDirectoryRecord(volume);
            while (volume.find(*found, foundName(next)))
                ++next;
            volume.adoptUnlisted(record, *found, foundName(next));
            kept.emplace_back(record, foundName(next));
        } catch (const device::NTFSError&) {
            // Left as it is; the next round's check reports it again.
        }
    }
    if (freed > 0)
        result.repaired.push_back(std::to_string(freed) +
                                  (freed == 1 ? " leerer MFT-Eintrag" : " leere MFT-Einträge") +
                                  " ohne Ordner freigegeben");
    for (const auto& [record, name] : kept)
        result.repaired.push_back("MFT-Eintrag " + std::to_string(record) + " ohne Ordner als /" + foundDirectory +
                                  "/" + name + " aufbewahrt");
}

} // namespace brelvaro::check
