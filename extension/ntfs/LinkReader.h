#pragma once
// Reading a record's reparse point, and where a symbolic link or junction
// leads as the host sees it, through the volume's machinery. Reads only:
// several may run at once while nothing changes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace brelvaro::ntfs {

struct MFTRecord;
struct ReparsePoint;
class VolumeMachinery;

class LinkReader {
public:
    explicit LinkReader(VolumeMachinery& machinery) : m_machinery(machinery) {}

    // The record's reparse point, none when it has none; corrupt when its data is damaged.
    std::optional<ReparsePoint> reparsePoint(const MFTRecord& record);
    // Where a symbolic link or junction leads; none for other records.
    std::optional<std::string> linkTarget(const MFTRecord& record);

private:
    // The directories from the root down to directory, the root not counted.
    std::size_t depthBelowRoot(std::uint64_t directory);

    VolumeMachinery& m_machinery;
};

} // namespace brelvaro::ntfs
