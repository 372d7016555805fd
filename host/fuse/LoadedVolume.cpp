/*
 * Turns the framework's calls with reply handlers into a straight sequence, each step waiting in
 * awaitReply() for its answer. The constructor opens the device, probes, loads, activates and
 * mounts, then tries whether writing is accepted. A failing step throws MountFailure; once the
 * resource is loaded, the step itself must unload it first, because the destructor does not run
 * for a constructor that throws. m_mounted marks a volume brought up completely, and unload() acts
 * on nothing less.
 */
#include "host/fuse/LoadedVolume.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "extension/device/SystemMessage.h"
#include "extension/fskit/BrelvaroFileSystem.h"
#include "extension/fskit/Services.h"
#include "host/fuse/AwaitReply.h"
#include "platform/fskit/FSError.h"

namespace brelvaro::fusehost {

namespace {
// Holds both parts of a reply, so that awaitReply() can return them as one value. The error is
// checked before the other part is used.
struct Probed {
    framework::FSProbeResult result;
    std::exception_ptr error;
};
struct Loaded {
    std::shared_ptr<framework::FSVolume> volume;
    std::exception_ptr error;
};
struct Activated {
    framework::FSItemRef root;
    std::exception_ptr error;
};

std::string reasonOf(const std::exception_ptr& error) { return device::systemMessage(framework::posixCodeOf(error)); }

} // namespace

// The file system claims what the disk manager routes to it: a device it
// left a format request for, and NTFS while its marker lies in the shared
// container. --auto asks for exactly that decision, requests included. An
// explicit mount names the driver itself: it claims the device when it holds
// NTFS, marker or not, and carries out no request of the container, since
// the disk manager did not hand this device over.
LoadedVolume::LoadedVolume(std::shared_ptr<framework::FSUnaryFileSystem> fileSystem, const MountOptions& options)
    : m_fileSystem(std::move(fileSystem)), m_device(options.device)
{
    // A busy device gets a message of its own, as the user can act on it by closing the other
    // program; other errors are reported with the system's reason.
    try {
        m_resource = std::make_shared<frameworklinux::FileBlockDeviceResource>(options.device, options.readOnly);
    } catch (...) {
        if (framework::posixCodeOf(std::current_exception()) == EBUSY)
            throw MountFailure("„" + options.device + "“ wird schon von einem anderen Programm benutzt");
        throw MountFailure("„" + options.device + "“ lässt sich nicht öffnen: " + reasonOf(std::current_exception()));
    }
    // Comes before probe(), so that the choice is in place when the file system is first asked
    // about the device.
    if (!options.automatic)
        fskit::setDriverChoice(fskit::DriverChoice::byUser);
    probe(!options.automatic);
    load(options.removeHibernationFile);
    activateAndMount();
    // Needs m_root, so it follows activateAndMount(). On a read-only device the first test settles
    // it and the root is not opened.
    m_writable = m_resource->isWritable() && acceptsWriting();
}

LoadedVolume::~LoadedVolume() { unload(); }

// explicitMount changes only the wording of a refusal, not the decision: anything but usable is
// turned down either way.
void LoadedVolume::probe(bool explicitMount)
{
    Probed probed = awaitReply<Probed>([&](auto reply) { m_fileSystem->probeResource(m_resource, reply); });
    if (probed.error)
        throw MountFailure("Prüfen von „" + m_device + "“ fehlgeschlagen: " + reasonOf(probed.error));
    if (probed.result.result != framework::FSProbeResult::Result::usable)
        throw MountFailure(explicitMount ? "„" + m_device + "“ enthält kein NTFS"
                                         : "„" + m_device + "“ wird nicht vom eigenen Treiber eingehängt");
}

void LoadedVolume::load(bool removeHibernationFile)
{
    // Stays empty unless removal was requested, so the hibernation file is not given up by
    // default.
    framework::FSTaskOptions options;
    if (removeHibernationFile)
        options.push_back(fskit::BrelvaroFileSystem::removeHibernationFileOption);
    Loaded loaded = awaitReply<Loaded>([&](auto reply) { m_fileSystem->loadResource(m_resource, options, reply); });
    if (loaded.error)
        throw MountFailure("Laden von „" + m_device + "“ fehlgeschlagen: " + reasonOf(loaded.error));
    m_volume = loaded.volume;
    // These pointers borrow from the object m_volume owns and are null for interfaces it does not
    // implement. Only m_operations is required; callers must test the others. A missing volume
    // also gives null here and ends in the failure below.
    m_operations = dynamic_cast<framework::FSVolumeOperations*>(m_volume.get());
    m_openClose = dynamic_cast<framework::FSVolumeOpenCloseOperations*>(m_volume.get());
    m_readWrite = dynamic_cast<framework::FSVolumeReadWriteOperations*>(m_volume.get());
    m_xattrs = dynamic_cast<framework::FSVolumeXattrOperations*>(m_volume.get());
    m_pathConf = dynamic_cast<framework::FSVolumePathConfOperations*>(m_volume.get());
    if (!m_operations) {
        // The load succeeded, so it is undone here; unload() would return at once, with m_mounted
        // still false.
        awaitReply<ReplyError>([&](auto reply) { m_fileSystem->unloadResource(m_resource, {}, reply); });
        throw MountFailure("„" + m_device + "“ liefert kein Dateisystem zum Einhängen");
    }
}

void LoadedVolume::activateAndMount()
{
    Activated activated = awaitReply<Activated>([&](auto reply) { m_operations->activate({}, reply); });
    // Stays without an error if activation failed, since mount is then not called.
    ReplyError mounted;
    if (!activated.error)
        mounted = awaitReply<ReplyError>([&](auto reply) { m_operations->mount({}, reply); });
    std::exception_ptr error = activated.error ? activated.error : mounted.error;
    // A reply with neither error nor root is a failure too: acceptsWriting() and the users of
    // root() need the item.
    if (error || !activated.root) {
        awaitReply<ReplyError>([&](auto reply) { m_fileSystem->unloadResource(m_resource, {}, reply); });
        throw MountFailure("Aktivieren von „" + m_device + "“ fehlgeschlagen: " + reasonOf(error));
    }
    m_root = activated.root;
    // Set last, so that unload() unmounts and deactivates only what went through both steps.
    m_mounted = true;
}

bool LoadedVolume::acceptsWriting()
{
    // A volume without open and close has no way to refuse here, so the writable device alone
    // decides.
    if (!m_openClose)
        return true;
    // A trial open: the refusal is the answer, and its error is not reported. A successful one is
    // closed again at once, leaving the root without an open of ours.
    ReplyError opened = awaitReply<ReplyError>([&](auto reply) { m_openClose->openItem(m_root, framework::FSOpenMode::write, reply); });
    if (opened.error)
        return false;
    awaitReply<ReplyError>([&](auto reply) { m_openClose->closeItem(m_root, 0, reply); });
    return true;
}

void LoadedVolume::unload()
{
    if (!m_mounted)
        return;
    // Cleared first, so that the destructor does nothing after an explicit unload().
    m_mounted = false;
    // Our reference to the root goes before the volume is taken down.
    m_root.reset();
    // Errors in these replies are ignored, so a failed unmount does not keep the later steps from
    // running.
    awaitReply<ReplyError>([&](auto reply) { m_operations->unmount(reply); });
    awaitReply<ReplyError>([&](auto reply) { m_operations->deactivate({}, reply); });
    awaitReply<ReplyError>([&](auto reply) { m_fileSystem->unloadResource(m_resource, {}, reply); });
    // The borrowed pointers would dangle once m_volume is reset. From here on operations() must
    // not be called, while the optional interfaces read as absent. m_resource stays, so
    // isOnDeviceNode() still works.
    m_operations = nullptr;
    m_openClose = nullptr;
    m_readWrite = nullptr;
    m_xattrs = nullptr;
    m_pathConf = nullptr;
    m_volume.reset();
}

} // namespace brelvaro::fusehost
