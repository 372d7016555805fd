/*
 * Places a format request for the driver in the shared container, sets it off by remounting the
 * partition, and returns the driver's answer. The order in run carries the meaning: the old result
 * goes before the request is written, the request lies ready before the mount, and the result is
 * read after the mount attempt. Up to the writing of the request, problems are thrown as
 * ToolError; from the remount on, a ToolError is only printed and the result file decides.
 */
#include "tools/brelvaro-diskutil/HandOff.h"

#include <ctime>

#include "extension/fskit/RequestFiles.h"
#include "platform/fskit/ContainerDirectory.h"
#include "platform/fskit/PropertyList.h"
#include "platform/linux/FileBlockDeviceResource.h"
#include "tools/brelvaro-diskutil/ContentProbe.h"
#include "tools/brelvaro-diskutil/DiskScan.h"
#include "tools/brelvaro-diskutil/DriverContainer.h"
#include "tools/brelvaro-diskutil/Identifier.h"
#include "tools/brelvaro-diskutil/MountTable.h"
#include "tools/brelvaro-diskutil/Mounter.h"
#include "tools/brelvaro-diskutil/ToolError.h"
#include "tools/brelvaro-diskutil/Unmounter.h"

namespace brelvaro::diskutil {
namespace {
constexpr std::size_t maxResultBytes = 64 * 1024;

// Why the container is not trusted; empty when it is. The directory's own
// entry "." is never a regular file, so a trusted container refuses it for
// that reason alone, an untrusted one for its own.
std::string untrustedReason(const framework::ContainerDirectory& container)
{
    const framework::ContainerDirectory::Read self = container.inspect(".");
    // Depends on the wording of the reason in ContainerDirectory: if that text changed, a trusted
    // container would be refused as well.
    if (self.status != framework::ContainerDirectory::Read::Status::refused || self.reason.ends_with("keine gewöhnliche Datei"))
        return {};
    return self.reason;
}

// Counting happens inside the try too, so a failure there is reported as a device that cannot be
// opened.
std::uint64_t mediaBytesOf(const std::string& devicePath)
{
    try {
        frameworklinux::FileBlockDeviceResource resource(devicePath, true);
        return fskit::RequestFiles::mediaBytes(resource);
    } catch (...) {
        throw ToolError::refused("„" + devicePath + "“ lässt sich nicht öffnen.");
    }
}
} // namespace

HandOff::HandOff(std::string format, std::string name, std::string partition, DesktopUser user)
    : m_format(std::move(format)), m_name(std::move(name)), m_partition(std::move(partition)), m_user(std::move(user))
{
}

std::string HandOff::run() const
{
    const std::optional<std::filesystem::path> location = driverContainer();
    if (!location)
        throw ToolError::refused("Der gemeinsame Ordner von App und Erweiterung ist nicht erreichbar.");
    const framework::ContainerDirectory container(*location);
    // An empty path is treated like a container that has no location.
    if (container.path().empty())
        throw ToolError::refused("Der gemeinsame Ordner von App und Erweiterung ist nicht erreichbar.");
    if (std::string reason = untrustedReason(container); !reason.empty())
        throw ToolError::refused("Der gemeinsame Ordner wird nicht benutzt: " + reason + ".");

    const std::string device = devicePath(m_partition);
    // Measured before anything in the container changes, so a device that cannot be opened leaves
    // the old result and any request untouched.
    const std::uint64_t bytes = mediaBytesOf(device);
    // An old answer must not be taken for this one.
    const framework::ContainerDirectory::Read old = container.inspect(fskit::RequestFiles::formatResult);
    // Only a missing file needs no removal. In any other state, even one refused for reading, it
    // must go or the hand-off stops: an old ok left in place could pass for success later.
    if (old.status != framework::ContainerDirectory::Read::Status::missing && !container.remove(fskit::RequestFiles::formatResult))
        throw ToolError::refused("Die alte Rückmeldung „" + std::string(fskit::RequestFiles::formatResult) +
                                 "“ lässt sich nicht löschen.");
    // Ties the request to one device, moment and size, by which a waiting request is matched to
    // its device. The time is in seconds since 1970, stored as a floating-point number.
    const framework::PropertyDictionary request = { { "bsd", m_partition },
                                         { "zeit", double(std::time(nullptr)) },
                                         { "bytes", bytes },
                                         { "name", m_name },
                                         { "format", m_format } };
    if (!container.replace(fskit::RequestFiles::formatRequest, framework::xmlPropertyList(request)))
        throw ToolError::refused("Der Formatier-Auftrag konnte nicht hinterlegt werden.");

    // The trigger: what fails here shows in its output; the answer decides.
    try {
        // Unmount and mount share one try, so a failed unmount skips the mount. The mount table is
        // read here and not earlier, to act on what is mounted now.
        Unmounter(true).unmount(MountTable::read().mountsOf(device));
        // Named for the volume the driver is about to make, not the placeholder.
        Mounter(m_user).mount({ m_partition, ContentProbe::probeFileSystem(m_partition).fileSystem, m_name });
    } catch (const ToolError& error) {
        std::fprintf(stderr, "%s\n", error.what());
    }

    // Read once, without waiting, so the answer has to be there by the time the mount call
    // returns.
    const framework::ContainerDirectory::Read answer = container.read(fskit::RequestFiles::formatResult, maxResultBytes);
    // Removed whatever the answer was, since a request left lying could be carried out at a later
    // mount.
    container.remove(fskit::RequestFiles::formatRequest);
    // Everything but a successful read becomes this fixed text, which handoffCommand counts as a
    // failure because it is not ok.
    return answer.status == framework::ContainerDirectory::Read::Status::read ? answer.bytes
                                                                    : std::string("keine Rückmeldung der Erweiterung");
}

} // namespace brelvaro::diskutil
