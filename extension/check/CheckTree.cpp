// Pass 3: the directory tree against the records it names, walked depth
// first from the root. Pass 4: the records in use that no directory names.
#include <algorithm>
#include <optional>

#include "extension/check/VolumeCheck.h"
#include "extension/device/ByteView.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/DirIndex.h"
#include "extension/ntfs/FileNameValue.h"
#include "extension/ntfs/FileReference.h"
#include "extension/ntfs/IndexEntry.h"

namespace brelvaro::check {

namespace {
// A resident $FILE_NAME that names this file under this directory, exactly.
bool namesFile(const std::vector<ntfs::Attribute>& attributes, std::uint64_t directory, std::u16string_view name)
{
    for (const ntfs::Attribute& attribute : attributes)
        if (std::optional<FileNameLink> link = fileNameLink(attribute))
            if (link->parent == directory && link->name == name)
                return true;
    return false;
}
} // namespace

void VolumeCheck::walkDirectories()
{
    // The root's index must open; the names are compared with its collation,
    // the up-case order loaded in preparation.
    ntfs::DirIndex(m_volume, ntfs::NTFSVolume::rootRecord);
    const ntfs::UpcaseTable& upcase = m_volume.upcase();

    DirectoryStack stack{{ntfs::NTFSVolume::rootRecord, std::string(), false}};
    m_visited.insert(ntfs::NTFSVolume::rootRecord);
    const std::uint64_t expected = std::max<std::uint64_t>(1, m_inUseBaseRecords.size());
    tell(Pass::directories, 0, expected);
    while (!stack.empty()) {
        const PendingDirectory directory = std::move(stack.back());
        stack.pop_back();
        const std::string& path = directory.path;
        ++m_result.directories;

        std::vector<ntfs::DirEntry> entries;
        try {
            entries = m_volume.list(directory.record, true);
        } catch (const device::NTFSError& error) {
            problem("Ordner " + (path.empty() ? std::string("/") : path) + ": " + error.description());
            continue;
        }
        std::optional<std::u16string> previous;
        for (const ntfs::DirEntry& entry : entries) {
            std::u16string name = ntfs::nameUnits(entry.key);
            if (previous && ntfs::compareNamesOrdering(upcase, *previous, name) >= 0 && entry.nameSpace != ntfs::FileNameValue::dos)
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

std::optional<std::vector<ntfs::Attribute>> VolumeCheck::collectedAttributes(std::uint64_t record)
{
    try {
        return m_volume.allAttributes(m_volume.readRecord(record));
    } catch (const device::NTFSError&) {
        return std::nullopt;
    }
}

void VolumeCheck::checkEntry(const PendingDirectory& directory, const ntfs::DirEntry& entry, const std::u16string& name,
                             DirectoryStack& stack)
{
    const std::string child = directory.path + "/" + entry.name;
    const std::uint64_t number = entry.recordNumber;

    // The record pass has seen every record below its limit; a record beyond
    // it is read now.
    RecordDigest late;
    const RecordDigest* digest = &m_digest;
    const RecordDigest::Facts* facts = nullptr;
    if (number < m_recordLimit) {
        facts = m_digest.find(number);
    } else {
        try {
            ntfs::MFTRecord record = m_volume.readRecord(number);
            if (record.inUse()) {
                late.add(record);
                digest = &late;
                facts = late.find(number);
            }
        } catch (const device::NTFSError&) {
            // Reported below as pointing at a free record.
        }
    }
    // An entry that names a free record, or one used again since, goes; so
    // do whatever else it gets wrong.
    if (!facts) {
        problem(child + ": zeigt auf freien MFT-Eintrag " + std::to_string(number), true);
        m_findings.danglingEntries.push_back({directory.record, name});
        return;
    }
    const bool stale = ntfs::FileReference::unpack(entry.reference).sequence != facts->sequence;
    if (stale) {
        problem(child + ": Folgenummer passt nicht", true);
        m_findings.danglingEntries.push_back({directory.record, name});
    }

    // Only with an attribute list may the answer lie in extension records;
    // when they cannot be collected, the record's own attributes decide.
    bool collectedTried = false;
    std::optional<std::vector<ntfs::Attribute>> collected;
    auto extended = [&]() -> const std::optional<std::vector<ntfs::Attribute>>& {
        if (!collectedTried) {
            collected = collectedAttributes(number);
            collectedTried = true;
        }
        return collected;
    };

    bool linked = digest->names(*facts, directory.record, name) ||
                  (facts->attributeList && extended() && namesFile(*extended(), directory.record, name));
    if (!linked)
        problem(child + ": Datei kennt diesen Namen/Ordner nicht", stale);
    if (entry.isDirectory != facts->isDirectory())
        problem(child + ": Ordner-Kennzeichen widersprüchlich", stale);

    // A directory's own entry in its parent follows its times only when the
    // engine catches entries up, by design: only files are compared. An
    // entry whose size lags is noted for that alone; its times lag with it.
    bool lagging = false;
    if (!facts->isDirectory() && number >= ntfs::SystemRecord::firstUserRecord && !directory.system) {
        std::optional<std::uint64_t> dataSize = facts->dataSize;
        if (facts->attributeList && !facts->holdsFirstDataExtent && extended()) {
            std::optional<ntfs::AttrStream> data = m_volume.stream(*extended(), ntfs::AttrType::data, "");
            dataSize = data ? std::optional<std::uint64_t>(data->dataSize) : std::nullopt;
        }
        if (dataSize && *dataSize != entry.size) {
            std::string text = child + ": Größe im Ordner " + std::to_string(entry.size) + ", in der Datei " +
                               std::to_string(*dataSize);
            if (m_strictSizes)
                problem(std::move(text), true);
            else
                note(std::move(text));
            lagging = true;
        } else {
            lagging = timesLag(*digest, *facts, directory.record, entry, name, child);
        }
    }
    if (lagging && !stale)
        m_findings.laggingEntries.push_back(number);

    if (!m_visited.insert(number).second)
        return;
    if (facts->isDirectory())
        stack.push_back({number, child, directory.system || number < ntfs::SystemRecord::firstUserRecord});
    else
        ++m_result.files;
}

bool VolumeCheck::timesLag(const RecordDigest& digest, const RecordDigest::Facts& facts, std::uint64_t directory,
                           const ntfs::DirEntry& entry, std::u16string_view name, const std::string& child)
{
    // Only an entry older than its name counts: Windows brings entries up to
    // date before the names the records keep, which are then the older ones.
    const std::optional<RecordDigest::NameTimes> kept = digest.timesOf(facts, directory, name);
    if (!kept || entry.key.size() < ntfs::FileNameValue::nameAt)
        return false;
    const RecordDigest::NameTimes listed = fileNameTimes(device::ByteView(entry.key));
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (listed[i] < (*kept)[i]) {
            note(child + ": Zeiten im Ordner älter als in der Datei");
            return true;
        }
    }
    return false;
}

void VolumeCheck::reportUnreachable()
{
    tell(Pass::unreachable, 0, 1);
    for (std::uint64_t number : m_inUseBaseRecords) {
        if (number < ntfs::SystemRecord::firstUserRecord || m_visited.count(number))
            continue;
        // A file without any name is one that was removed while still open
        // and never released: lost space, but nothing points at it.
        const RecordDigest::Facts* facts = m_digest.find(number);
        if (facts && facts->firstName == facts->nameEnd && !facts->attributeList && !facts->isDirectory())
            note("MFT-Eintrag " + std::to_string(number) + " ist belegt, hat aber keinen Namen (verlorener Platz)");
        else
            problem("MFT-Eintrag " + std::to_string(number) + " ist belegt, steht aber in keinem Ordner", true);
        m_findings.unlistedRecords.push_back(number);
    }
    tell(Pass::unreachable, 1, 1);
}

} // namespace brelvaro::check
