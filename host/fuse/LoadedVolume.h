#pragma once
// A device brought up the way the framework brings it up: the resource
// opened, probed, loaded (the file system does all its work, including any
// format or check the disk manager asked for, before load replies),
// activated and mounted. Lives until unload(), which unmounts, deactivates
// and unloads in that order.
#include <memory>
#include <stdexcept>
#include <string>

#include "host/fuse/MountOptions.h"
#include "platform/fskit/FSUnaryFileSystem.h"
#include "platform/fskit/FSVolumeOperations.h"
#include "platform/linux/FileBlockDeviceResource.h"

namespace brelvaro::fusehost {

// Why the volume could not be mounted, in German, for stderr and the log.
class MountFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class LoadedVolume {
public:
    // Explicit mounts (options.automatic false) are the user's choice of
    // this driver, so the disk manager's marker does not decide about them;
    // see the comment in the implementation. Throws MountFailure.
    LoadedVolume(std::shared_ptr<framework::FSUnaryFileSystem> fileSystem, const MountOptions& options);
    ~LoadedVolume();
    LoadedVolume(const LoadedVolume&) = delete;
    LoadedVolume& operator=(const LoadedVolume&) = delete;

    framework::FSVolumeOperations& operations() const { return *m_operations; }
    framework::FSVolumeOpenCloseOperations* openClose() const { return m_openClose; }
    framework::FSVolumeReadWriteOperations* readWrite() const { return m_readWrite; }
    framework::FSVolumeXattrOperations* xattrs() const { return m_xattrs; }
    framework::FSVolumePathConfOperations* pathConf() const { return m_pathConf; }
    const framework::FSItemRef& root() const { return m_root; }
    // Whether the volume accepts writing: the device is writable and the
    // volume lets the root be opened for writing (it refuses that with
    // EROFS when its write preparation failed).
    bool isWritable() const { return m_writable; }
    // Whether the volume lives on a device node rather than in an image file.
    bool isOnDeviceNode() const { return m_resource->isDeviceNode(); }
    // Lets go of the exclusive open of a device node, right before the
    // kernel mounts from it and claims it exclusively itself.
    void handClaimToKernel() { m_resource->releaseExclusiveOpen(); }

    // Idempotent; the first call does the work.
    void unload();

private:
    void probe(bool explicitMount);
    // removeHibernationFile: see BrelvaroFileSystem::removeHibernationFileOption.
    void load(bool removeHibernationFile);
    void activateAndMount();
    bool acceptsWriting();

    std::shared_ptr<framework::FSUnaryFileSystem> m_fileSystem;
    std::shared_ptr<frameworklinux::FileBlockDeviceResource> m_resource;
    std::shared_ptr<framework::FSVolume> m_volume;
    framework::FSVolumeOperations* m_operations = nullptr;
    framework::FSVolumeOpenCloseOperations* m_openClose = nullptr;
    framework::FSVolumeReadWriteOperations* m_readWrite = nullptr;
    framework::FSVolumeXattrOperations* m_xattrs = nullptr;
    framework::FSVolumePathConfOperations* m_pathConf = nullptr;
    framework::FSItemRef m_root;
    std::string m_device;
    bool m_writable = false;
    bool m_mounted = false;
};

} // namespace brelvaro::fusehost
