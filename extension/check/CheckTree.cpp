// Pass 3: the directory tree against the records it names, walked depth
// first from the root. Pass 4: the records in use that no directory names.
#include <algorithm>
#include <optional>

#include "check/VolumeCheck.h"
#include "device/ByteView.h"
#include "device/NTFSError.h"
#include "ntfs/DirIndex.h"
#include "ntfs/IndexEntry.h"

namespace {
bool hasAttributeList(const MFTRecord& record)
{
    return std::any_of(record.attributes.begin(), record.attributes.end(),
                       [](const Attribute& a) { return a.type == AttrType::attributeList; });
}

// A resident $FILE_NAME that names this file under this directory, exactly.
bool namesFile(const std::vector<Attribute>& attributes, std::uint64_t directory, const std::u16string& name)
{
    for (const Attribute& attribute : attributes) {
        if (attribute.type != AttrType::fileName || !attribute.isResident())
            continue;
        const Bytes& value = *attribute.residentValue;
        ByteView view(value);
        if (value.size() < FileNameField::name ||
            value.size() - FileNameField::name < 2 * std::size_t(view.u8(FileNameField::nameLength)))
            continue;
        if ((view.u64(FileNameField::parent) & referenceRecordMask) == directory && nameUnits(value) == name)
            return true;
    }
    return false;
}

bool holdsFirstDataExtent(const std::vector<Attribute>& attributes)
{
    return std::any_of(attributes.begin(), attributes.end(), [](const Attribute& a) {
        return a.type == AttrType::data && a.name.empty() && a.startVCN == 0;
    });
}
} // namespace

void VolumeCheck::walkDirectories()
{
    // The root's index must open; the names are compared with its collation,
    // the up-case order loaded in preparation.
    DirIndex(m_volume, NTFSVolume::rootRecord);
    const UpcaseTable& upcase = m_volume.upcase();

    DirectoryStack stack{{NTFSVolume::rootRecord, std::string(), false}};
    m_visited.insert(NTFSVolume::rootRecord);
    const std::uint64_t expected = std::max<std::uint64_t>(1, m_inUseBaseRecords.size());
    tell(Pass::directories, 0, expected);
    while (!stack.empty()) {
        const PendingDirectory directory = std::move(stack.back());
        stack.pop_back();
        const std::string& path = directory.path;
        ++m_result.directories;

        std::vector<DirEntry> entries;
        try {
            entries = m_volume.list(directory.record, true);
        } catch (const NTFSError& error) {
            problem("Ordner " + (path.empty() ? std::string("/") : path) + ": " + error.description());
            continue;
        }
        std::optional<std::u16string> previous;
        for (const DirEntry& entry : entries) {
            std::u16string name = nameUnits(entry.key);
            if (previous && compareNamesOrdering(upcase, *previous, name) >= 0 && entry.nameSpace != nameSpaceDOS)
                problem("Ordner " + path + "/: falsche Reihenfolge bei \u201E" + entry.name + "\u201C");
            previous = name;
            if (entry.name == ".")
                continue;
            checkEntry(directory, entry, name, stack);
        }
        tell(Pass::directories, std::min<std::uint64_t>(m_visited.size(), expected - 1), expected);
    }
    tell(Pass::directories, expected, expected);
}

void VolumeCheck::checkEntry(const PendingDirectory& directory, const DirEntry& entry, const std::u16string& name,
                             DirectoryStack& stack)
{
    const std::string child = directory.path + "/" + entry.name;
    const std::uint64_t number = entry.recordNumber;
    std::optional<MFTRecord> record;
    try {
        record = m_volume.readRecord(number);
    } catch (const NTFSError&) {
        // Reported below as pointing at a free record.
    }
    if (!record || !record->inUse()) {
        problem(child + ": zeigt auf freien MFT-Eintrag " + std::to_string(number));
        return;
    }
    if (std::uint16_t(entry.reference >> 48) != record->sequence)
        problem(child + ": Folgenummer passt nicht");

    // The record's own attributes answer almost always; the extension
    // records are read only when the answer may lie there.
    const bool listed = hasAttributeList(*record);
    std::optional<std::vector<Attribute>> collected;
    auto allAttributes = [&]() -> const std::vector<Attribute>& {
        if (!collected) {
            try {
                collected = m_volume.allAttributes(*record);
            } catch (const NTFSError&) {
                collected = record->attributes;
            }
        }
        return *collected;
    };

    if (!namesFile(record->attributes, directory.record, name) &&
        !(listed && namesFile(allAttributes(), directory.record, name)))
        problem(child + ": Datei kennt diesen Namen/Ordner nicht");
    if (entry.isDirectory != record->isDirectory())
        problem(child + ": Ordner-Kennzeichen widersprüchlich");

    if (!record->isDirectory() && number >= firstUserRecord && !directory.system) {
        const std::vector<Attribute>& attributes =
            listed && !holdsFirstDataExtent(record->attributes) ? allAttributes() : record->attributes;
        std::optional<AttrStream> data = m_volume.stream(attributes, AttrType::data, "");
        if (data && data->dataSize != entry.size) {
            std::string text = child + ": Größe im Ordner " + std::to_string(entry.size) + ", in der Datei " +
                               std::to_string(data->dataSize);
            if (m_strictSizes)
                problem(std::move(text));
            else
                note(std::move(text));
        }
    }

    if (!m_visited.insert(number).second)
        return;
    if (record->isDirectory())
        stack.push_back({number, child, directory.system || number < firstUserRecord});
    else
        ++m_result.files;
}

void VolumeCheck::reportUnreachable()
{
    tell(Pass::unreachable, 0, 1);
    for (std::uint64_t number : m_inUseBaseRecords)
        if (number >= firstUserRecord && !m_visited.count(number))
            problem("MFT-Eintrag " + std::to_string(number) + " ist belegt, steht aber in keinem Ordner");
    tell(Pass::unreachable, 1, 1);
}
