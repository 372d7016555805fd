/*
 * Thin calls into the driver's own request code, so that the tool judges marker and request by the
 * driver's functions instead of a copy of them.
 */
#include "tools/brelvaro-diskutil/DriverContainer.h"

#include "extension/fskit/FormatRequest.h"
#include "extension/fskit/RequestFiles.h"
#include "extension/fskit/Services.h"
#include "platform/fskit/ContainerDirectory.h"
#include "platform/linux/FileBlockDeviceResource.h"

namespace brelvaro::diskutil {

std::optional<std::filesystem::path> driverContainer() { return fskit::sharedContainer(); }

bool driverMarkerPresent()
{
    // A null container counts as no marker.
    std::unique_ptr<framework::ContainerDirectory> container = fskit::RequestFiles::openContainer();
    return container && fskit::RequestFiles::markerPresent(*container);
}

// The driver's own reader decides, over the device as the driver opens it.
bool formatRequestWaits(const std::string& devicePath)
{
    // Whatever is thrown while opening the device or reading the request counts as no request
    // waiting.
    try {
        frameworklinux::FileBlockDeviceResource resource(devicePath, true);
        return fskit::readFormatRequest(resource).has_value();
    } catch (...) {
        return false;
    }
}

} // namespace brelvaro::diskutil
