#pragma once
// A loaded volume as the framework holds it: an identifier and a name. A
// volume that serves files also implements the operation interfaces of
// FSVolumeOperations.h; a volume loaded only for maintenance does not.
#include <cstdint>

#include "platform/fskit/FSFileName.h"
#include "platform/fskit/FSUUID.h"

namespace brelvaro::framework {

class FSVolume {
public:
    FSVolume(FSVolumeIdentifier volumeID, FSFileName name) : m_volumeID(volumeID), m_name(std::move(name)) {}
    virtual ~FSVolume() = default;
    FSVolume(const FSVolume&) = delete;
    FSVolume& operator=(const FSVolume&) = delete;

    const FSVolumeIdentifier& volumeID() const { return m_volumeID; }
    const FSFileName& name() const { return m_name; }

private:
    FSVolumeIdentifier m_volumeID;
    FSFileName m_name;
};

enum class FSCaseFormat : std::uint8_t { sensitive = 0, insensitive = 1, insensitiveCasePreserving = 2 };

struct FSVolumeCapabilities {
    bool supportsPersistentObjectIDs = false;
    bool supportsSymbolicLinks = false;
    bool supportsHardLinks = false;
    bool supportsJournal = false;
    bool supportsSparseFiles = false;
    bool supports2TBFiles = false;
    bool supports64BitObjectIDs = false;
    bool supportsFastStatFS = false;
    bool doesNotSupportSettingFilePermissions = false;
    bool doesNotSupportImmutableFiles = false;
    FSCaseFormat caseFormat = FSCaseFormat::sensitive;
};

} // namespace brelvaro::framework
