#pragma once
// What record 3 says of the volume beside its marks: the label in its
// $VOLUME_NAME and the version and flags in its $VOLUME_INFORMATION. Reads
// and writes them through the volume's record store; a new label refuses a
// volume that is not prepared for writing. Belongs to the volume, which
// answers for it.
#include <cstddef>
#include <string>
#include <string_view>

#include "extension/ntfs/VolumeInformation.h"

namespace brelvaro::ntfs {

class VolumeMachinery;

class VolumeLabel {
public:
    explicit VolumeLabel(VolumeMachinery& machinery) : m_machinery(machinery) {}

    // The UTF-16 units $VOLUME_NAME holds at most.
    static constexpr std::size_t maxNameUnits = 128;

    // The label; empty when record 3 holds none.
    std::string name();
    // Stores name as the label, as given; invalidName beyond maxNameUnits.
    void setName(std::string_view name);
    // The NTFS version and the volume flags; corrupt when record 3 holds none.
    VolumeInformation information();

private:
    VolumeMachinery& m_machinery;
};

} // namespace brelvaro::ntfs
