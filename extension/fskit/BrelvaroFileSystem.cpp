/*
 * Answers the host's calls to recognize, load, unload, check and format a device. Probing decides
 * whether the device is claimed; loading stores the device, carries out waiting requests, repairs,
 * opens the volume and tries to make it writable. The check and format tasks work on the device
 * that the latest load stored. That device and the loaded volume are the shared state, and m_lock
 * is held just while one of them is read or replaced, not during the work itself.
 */
#include "extension/fskit/BrelvaroFileSystem.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "extension/device/NTFSError.h"
#include "extension/fskit/ErrorToFS.h"
#include "extension/fskit/FSKitDevice.h"
#include "extension/fskit/FormatRequest.h"
#include "extension/fskit/MaintenanceTasks.h"
#include "extension/fskit/RequestFiles.h"
#include "extension/fskit/RequestHandling.h"
#include "extension/fskit/Services.h"
#include "extension/fskit/UncleanExitRepair.h"
#include "extension/fskit/VolumeIdentity.h"
#include "platform/fskit/FSError.h"

namespace brelvaro::fskit {

namespace {
constexpr const char* defaultName = "NTFS";
constexpr const char* maintenanceOption = "-f";

// The German text of an error for the log: the engine's description, else
// what the error says of itself.
std::string descriptionOf(std::exception_ptr error)
{
    // Rethrowing is the way to get at the type behind an exception_ptr. The pointer must not be
    // null; callers pass std::current_exception() from inside a handler. The engine's error is
    // caught ahead of the general one so that its own description wins.
    try {
        std::rethrow_exception(error);
    } catch (const device::NTFSError& ntfs) {
        return ntfs.description();
    } catch (const std::exception& other) {
        return other.what();
    } catch (...) {
        return "unbekannter Fehler";
    }
}

std::string nameOrEmpty(ntfs::NTFSVolume& volume)
{
    // An unreadable name must not keep a volume from being recognized or loaded; callers show the
    // default name in place of an empty one.
    try {
        return volume.volumeName();
    } catch (...) {
        return {};
    }
}

// Whether NTFS devices are ours: the user named the driver, or the disk
// manager's marker says they chose it there.
bool driverChosen(const framework::ContainerDirectory* container)
{
    // The user's own choice is tested first and needs no container. Without it, a container that
    // could not be opened counts as not chosen.
    if (driverChoice() == DriverChoice::byUser)
        return true;
    return container && RequestFiles::markerPresent(*container);
}
} // namespace

void BrelvaroFileSystem::probeResource(std::shared_ptr<framework::FSResource> resource,
                                       std::function<void(framework::FSProbeResult, std::exception_ptr)> reply)
{
    // A probe answers, never fails: whatever it could not find out means
    // the device is not ours.
    framework::FSProbeResult result = framework::FSProbeResult::notRecognized();
    try {
        result = probe(resource);
    } catch (...) {
    }
    // Called outside the try block, so an exception thrown by the host's callback is not swallowed
    // and the reply is not sent twice.
    reply(std::move(result), nullptr);
}

framework::FSProbeResult BrelvaroFileSystem::probe(const std::shared_ptr<framework::FSResource>& resource)
{
    auto device = std::dynamic_pointer_cast<framework::FSBlockDeviceResource>(resource);
    if (!device) {
        logger().info("Anfrage: kein Blockgerät");
        return framework::FSProbeResult::notRecognized();
    }
    const std::string bsdName = device->bsdName();
    // A request hands this one device over by itself, so the disk manager
    // never needs to leave the marker for it (a marker a crash left behind
    // would route every NTFS device here against the user's choice).
    std::unique_ptr<framework::ContainerDirectory> container = RequestFiles::openContainer();
    // Tested before the driver choice and before any attempt to read NTFS, since a device waiting
    // to be formatted may hold something else or nothing. There is no serial number to derive an
    // identity from yet, so the container gets a random one.
    if (std::optional<FormatRequest> request = container ? readFormatRequest(*container, *device) : std::nullopt) {
        logger().info("Anfrage " + bsdName + ": Formatier-Auftrag liegt vor");
        return framework::FSProbeResult::usable(request->name.empty() ? defaultName : request->name,
                                     framework::FSContainerIdentifier{framework::FSUUID::random()});
    }
    if (!driverChosen(container.get())) {
        logger().info("Anfrage " + bsdName + ": eigener Treiber ist in Brelvaro nicht gewählt");
        return framework::FSProbeResult::notRecognized();
    }
    std::optional<ntfs::NTFSVolume> volume;
    try {
        // Opening the volume is the recognition test itself: whatever it throws, a read error
        // included, means the device is not claimed.
        volume.emplace(std::make_shared<FSKitDevice>(device));
    } catch (...) {
        logger().info("Anfrage " + bsdName + ": kein NTFS (" + descriptionOf(std::current_exception()) + ")");
        return framework::FSProbeResult::notRecognized();
    }
    std::string name = nameOrEmpty(*volume);
    logger().info("Anfrage " + bsdName + ": NTFS erkannt (\u201E" + name + "\u201C)");
    // The identity is derived from the serial number in the same way as in load(), so probe and
    // load agree on the same volume.
    return framework::FSProbeResult::usable(name.empty() ? defaultName : name,
                                 framework::FSContainerIdentifier{volumeIdentity(volume->serialNumber())});
}

void BrelvaroFileSystem::loadResource(std::shared_ptr<framework::FSResource> resource, const framework::FSTaskOptions& options,
                                      std::function<void(std::shared_ptr<framework::FSVolume>, std::exception_ptr)> reply)
{
    auto device = std::dynamic_pointer_cast<framework::FSBlockDeviceResource>(resource);
    if (!device) {
        // The host gets a reply on every path, here with EINVAL for a resource that is not a block
        // device.
        reply(nullptr, framework::fsErrorForPOSIXError(EINVAL));
        return;
    }
    std::shared_ptr<framework::FSVolume> volume;
    std::exception_ptr error;
    try {
        volume = load(device, options);
    } catch (...) {
        logger().error("Laden fehlgeschlagen: " + descriptionOf(std::current_exception()));
        error = errorToFS(std::current_exception(), "");
    }
    // Volume and error exclude each other: exactly one of them is passed on.
    reply(error ? nullptr : volume, error);
}

std::shared_ptr<framework::FSVolume> BrelvaroFileSystem::load(const std::shared_ptr<framework::FSBlockDeviceResource>& device,
                                                   const framework::FSTaskOptions& options)
{
    {
        // Stored before anything can fail, because the check and format tasks fetch it through
        // storedResource(), also after a maintenance load or a failed one.
        std::lock_guard<std::mutex> guard(m_lock);
        m_resource = device;
    }
    // In maintenance mode the file system is not opened: the host gets a placeholder volume with a
    // random identity, waiting requests stay untouched and m_volume keeps its value. This lets a
    // device load even when its contents cannot be read as NTFS.
    if (std::find(options.begin(), options.end(), maintenanceOption) != options.end()) {
        logger().info("Laufwerk für Wartung geladen (" + device->bsdName() + ")");
        setContainerStatus(framework::FSContainerStatus::ready);
        return std::make_shared<framework::FSVolume>(framework::FSVolumeIdentifier{framework::FSUUID::random()}, framework::FSFileName());
    }

    // A waiting request is carried out before the volume opens; it reports
    // through its result file and never stops the load.
    try {
        handleFormatRequest(device);
    } catch (...) {
        // The converted error is discarded here, so loading goes on.
        errorToFS(std::current_exception(), "format");
    }
    // Has its own try block, so a failed format request does not keep the check request from being
    // handled.
    try {
        handleCheckRequest(device);
    } catch (...) {
        errorToFS(std::current_exception(), "check");
    }

    // Opened only now, so that it meets the volume as the requests above left it.
    auto blockDevice = std::make_shared<FSKitDevice>(device);
    // Has to come before NTFSVolume is constructed, so that the volume reads the repaired state.
    // It stands outside a try block: an exception from it fails the load.
    if (blockDevice->isWritable())
        repairAfterUncleanExit(blockDevice);
    auto core = std::make_unique<ntfs::NTFSVolume>(blockDevice);
    std::string mode;
    if (!core->device().isWritable()) {
        mode = "nur Lesen (Gerät schreibgeschützt)";
    } else {
        // Deleting the hibernation file loses the saved Windows session, so it takes an explicit
        // option; the default is to refuse.
        bool removeHibernationFile = std::find(options.begin(), options.end(), removeHibernationFileOption)
            != options.end();
        // A failure in here does not stop the load. The volume is still handed out, and the reason
        // ends up in the log line as the cause for read-only use.
        try {
            core->prepareForWriting(removeHibernationFile ? ntfs::NTFSVolume::Hibernation::removeHibernationFile
                                                          : ntfs::NTFSVolume::Hibernation::refuse);
            if (core->removedHibernationFile())
                logger().error("Windows war im Ruhezustand oder im Schnellstart: „hiberfil.sys“ ist gelöscht, die "
                               "gesicherte Windows-Sitzung ist verloren (Windows startet beim nächsten Mal neu)");
            core->markDriverUseAtFirstWrite();
            mode = "Lesen und Schreiben";
            if (core->markedDirty())
                mode += " (von Windows als nicht sauber ausgehängt gekennzeichnet, Journal ist sauber)";
        } catch (...) {
            mode = "nur Lesen (" + descriptionOf(std::current_exception()) + ")";
        }
    }
    std::string name = nameOrEmpty(*core);
    logger().info("Laufwerk geladen: " + name + ", " + mode);

    // Name and serial number have to be read from core before it is moved into the volume on the
    // next line.
    framework::FSVolumeIdentifier identifier{volumeIdentity(core->serialNumber())};
    auto volume = std::make_shared<BrelvaroVolume>(std::move(core), identifier, name.empty() ? defaultName : name);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_volume = volume;
    }
    setContainerStatus(framework::FSContainerStatus::ready);
    return volume;
}

void BrelvaroFileSystem::unloadResource(std::shared_ptr<framework::FSResource>, const framework::FSTaskOptions&,
                                        std::function<void(std::exception_ptr)> reply)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Drops this object's reference only; the volume lives on while someone else still holds
        // it. The stored device stays, so maintenance tasks can still find it.
        m_volume.reset();
    }
    reply(nullptr);
}

std::shared_ptr<framework::FSProgress> BrelvaroFileSystem::startCheck(std::shared_ptr<framework::FSTask> task, const framework::FSTaskOptions& options)
{
    // The system's checker runs on whatever device it is given: it never formats.
    return startCheckTask(std::move(task), options, storedResource(), CheckTaskRequests::ignored);
}

std::shared_ptr<framework::FSProgress> BrelvaroFileSystem::startFormat(std::shared_ptr<framework::FSTask> task, const framework::FSTaskOptions& options)
{
    // The stored device is empty if no load has come first.
    return startFormatTask(std::move(task), options, storedResource());
}

std::shared_ptr<BrelvaroVolume> BrelvaroFileSystem::volume() const
{
    // Returns a copy of the pointer taken under the lock, so the volume stays alive for the caller
    // even if an unload follows at once.
    std::lock_guard<std::mutex> guard(m_lock);
    return m_volume;
}

std::shared_ptr<framework::FSBlockDeviceResource> BrelvaroFileSystem::storedResource() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_resource;
}

} // namespace brelvaro::fskit
