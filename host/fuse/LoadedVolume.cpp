#include "LoadedVolume.h"

#include <cstring>
#include <fstream>
#include <system_error>

#include "AwaitReply.h"
#include "fskit/Services.h"
#include "platform/fskit/FSError.h"

namespace {
constexpr const char* markerName = "treiber-aktiv";

struct Probed {
    FSProbeResult result;
    std::exception_ptr error;
};
struct Loaded {
    std::shared_ptr<FSVolume> volume;
    std::exception_ptr error;
};
struct Activated {
    FSItemRef root;
    std::exception_ptr error;
};

std::string reasonOf(const std::exception_ptr& error) { return std::strerror(posixCodeOf(error)); }

bool markerPresent(const std::optional<std::filesystem::path>& container)
{
    std::error_code ignored;
    return container && std::filesystem::exists(*container / markerName, ignored);
}

// A container of our own that holds only the marker, for as long as a probe
// and load run in it; the driver's container setting is restored afterwards.
class MarkerOnlyContainer {
public:
    MarkerOnlyContainer() : m_previous(sharedContainer())
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "brelvaro-mount-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw MountFailure(std::string("Kein temporäres Verzeichnis: ") + std::strerror(errno));
        m_path = pattern;
        std::ofstream(m_path / markerName).close();
        overrideSharedContainer(m_path);
    }
    ~MarkerOnlyContainer()
    {
        overrideSharedContainer(m_previous);
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    MarkerOnlyContainer(const MarkerOnlyContainer&) = delete;
    MarkerOnlyContainer& operator=(const MarkerOnlyContainer&) = delete;

private:
    std::optional<std::filesystem::path> m_previous;
    std::filesystem::path m_path;
};
} // namespace

// The file system claims a device only while the disk manager has left its
// marker in the shared container: that is how the system routes NTFS to
// this driver automatically, and --auto asks for exactly that decision.
// An explicit mount names the driver itself, so without the marker the probe
// and the load run in a container that holds nothing but the marker: the
// probe then answers for the device alone, and the disk manager's format and
// check requests, which it only ever leaves together with the marker, are
// not carried out on a device it did not hand over. With the marker present
// both run against the real container, exactly as for an automatic mount.
LoadedVolume::LoadedVolume(std::shared_ptr<FSUnaryFileSystem> fileSystem, const MountOptions& options)
    : m_fileSystem(std::move(fileSystem)), m_device(options.device)
{
    try {
        m_resource = std::make_shared<FileBlockDeviceResource>(options.device, options.readOnly);
    } catch (...) {
        throw MountFailure("„" + options.device + "“ lässt sich nicht öffnen: " + reasonOf(std::current_exception()));
    }
    {
        std::optional<MarkerOnlyContainer> ownContainer;
        if (!options.automatic && !markerPresent(sharedContainer()))
            ownContainer.emplace();
        probe(!options.automatic);
        load();
    }
    activateAndMount();
    m_writable = m_resource->isWritable() && acceptsWriting();
}

LoadedVolume::~LoadedVolume() { unload(); }

void LoadedVolume::probe(bool explicitMount)
{
    Probed probed = awaitReply<Probed>([&](auto reply) { m_fileSystem->probeResource(m_resource, reply); });
    if (probed.error)
        throw MountFailure("Prüfen von „" + m_device + "“ fehlgeschlagen: " + reasonOf(probed.error));
    if (probed.result.result != FSProbeResult::Result::usable)
        throw MountFailure(explicitMount ? "„" + m_device + "“ enthält kein NTFS"
                                         : "„" + m_device + "“ wird nicht vom eigenen Treiber eingehängt");
}

void LoadedVolume::load()
{
    Loaded loaded = awaitReply<Loaded>([&](auto reply) { m_fileSystem->loadResource(m_resource, {}, reply); });
    if (loaded.error)
        throw MountFailure("Laden von „" + m_device + "“ fehlgeschlagen: " + reasonOf(loaded.error));
    m_volume = loaded.volume;
    m_operations = dynamic_cast<FSVolumeOperations*>(m_volume.get());
    m_openClose = dynamic_cast<FSVolumeOpenCloseOperations*>(m_volume.get());
    m_readWrite = dynamic_cast<FSVolumeReadWriteOperations*>(m_volume.get());
    m_xattrs = dynamic_cast<FSVolumeXattrOperations*>(m_volume.get());
    m_pathConf = dynamic_cast<FSVolumePathConfOperations*>(m_volume.get());
    if (!m_operations) {
        awaitReply<ReplyError>([&](auto reply) { m_fileSystem->unloadResource(m_resource, {}, reply); });
        throw MountFailure("„" + m_device + "“ liefert kein Dateisystem zum Einhängen");
    }
}

void LoadedVolume::activateAndMount()
{
    Activated activated = awaitReply<Activated>([&](auto reply) { m_operations->activate({}, reply); });
    ReplyError mounted;
    if (!activated.error)
        mounted = awaitReply<ReplyError>([&](auto reply) { m_operations->mount({}, reply); });
    std::exception_ptr error = activated.error ? activated.error : mounted.error;
    if (error || !activated.root) {
        awaitReply<ReplyError>([&](auto reply) { m_fileSystem->unloadResource(m_resource, {}, reply); });
        throw MountFailure("Aktivieren von „" + m_device + "“ fehlgeschlagen: " + reasonOf(error));
    }
    m_root = activated.root;
    m_mounted = true;
}

bool LoadedVolume::acceptsWriting()
{
    if (!m_openClose)
        return true;
    ReplyError opened = awaitReply<ReplyError>([&](auto reply) { m_openClose->openItem(m_root, FSOpenMode::write, reply); });
    if (opened.error)
        return false;
    awaitReply<ReplyError>([&](auto reply) { m_openClose->closeItem(m_root, 0, reply); });
    return true;
}

void LoadedVolume::unload()
{
    if (!m_mounted)
        return;
    m_mounted = false;
    m_root.reset();
    awaitReply<ReplyError>([&](auto reply) { m_operations->unmount(reply); });
    awaitReply<ReplyError>([&](auto reply) { m_operations->deactivate({}, reply); });
    awaitReply<ReplyError>([&](auto reply) { m_fileSystem->unloadResource(m_resource, {}, reply); });
    m_operations = nullptr;
    m_openClose = nullptr;
    m_readWrite = nullptr;
    m_xattrs = nullptr;
    m_pathConf = nullptr;
    m_volume.reset();
}
