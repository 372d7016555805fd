#pragma once
// The driver's file system: decides which devices it claims (a device with a
// format request waiting for it, and NTFS while the disk manager has left the
// marker "treiber-aktiv" in the shared container), loads them as a
// BrelvaroVolume, writable when the device and the volume allow it, or for
// maintenance, and starts the check and format tasks on the device of the
// last load. One per process.
#include <memory>
#include <mutex>

#include "extension/fskit/BrelvaroVolume.h"
#include "platform/fskit/FSUnaryFileSystem.h"

namespace brelvaro::fskit {

class BrelvaroFileSystem : public framework::FSUnaryFileSystem {
public:
    // A load option: a volume Windows hibernated is made writable by removing
    // hiberfil.sys, losing the hibernated session (see prepareForWriting).
    static constexpr const char* removeHibernationFileOption = "remove_hiberfile";

    void probeResource(std::shared_ptr<framework::FSResource> resource,
                       std::function<void(framework::FSProbeResult, std::exception_ptr)> reply) override;
    void loadResource(std::shared_ptr<framework::FSResource> resource, const framework::FSTaskOptions& options,
                      std::function<void(std::shared_ptr<framework::FSVolume>, std::exception_ptr)> reply) override;
    void unloadResource(std::shared_ptr<framework::FSResource> resource, const framework::FSTaskOptions& options,
                        std::function<void(std::exception_ptr)> reply) override;

    std::shared_ptr<framework::FSProgress> startCheck(std::shared_ptr<framework::FSTask> task, const framework::FSTaskOptions& options) override;
    std::shared_ptr<framework::FSProgress> startFormat(std::shared_ptr<framework::FSTask> task, const framework::FSTaskOptions& options) override;

    std::shared_ptr<BrelvaroVolume> volume() const;

private:
    framework::FSProbeResult probe(const std::shared_ptr<framework::FSResource>& resource);
    std::shared_ptr<framework::FSVolume> load(const std::shared_ptr<framework::FSBlockDeviceResource>& device, const framework::FSTaskOptions& options);
    std::shared_ptr<framework::FSBlockDeviceResource> storedResource() const;

    mutable std::mutex m_lock; // guards the two fields; held by no engine work
    std::shared_ptr<BrelvaroVolume> m_volume;
    std::shared_ptr<framework::FSBlockDeviceResource> m_resource;
};

} // namespace brelvaro::fskit
