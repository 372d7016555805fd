// Directory listings: readdir and readdirplus, resumed by cookie.
#include <algorithm>
#include <cerrno>
#include <unistd.h>

#include "host/fuse/AwaitReply.h"
#include "host/fuse/FuseDirectoryPacker.h"
#include "host/fuse/FuseVolumeHost.h"
#include "platform/fskit/FSError.h"

namespace brelvaro::fusehost {

namespace {
constexpr std::uint64_t allAttributes = 0xFFFF;
// What one reply holds at most, whatever the kernel asks for (up to 1 MiB):
// all entries of a reply are at hand at once, in the packer, the volume's
// page and, with attributes, the lookups handed to the node table, so a
// listing's memory keeps to a bound for a few more requests.
constexpr std::size_t maxReplyBytes = 64 * 1024;
} // namespace

void FuseVolumeHost::readdir(fuse_req_t req, fuse_ino_t node, std::size_t size, off_t offset, bool plus)
{
    framework::FSItemRef directory = itemOr(req, node);
    if (!directory || !mayAccess(req, directory, R_OK, true))
        return;
    FuseDirectoryPacker packer(req, std::min(size, maxReplyBytes), plus, m_settings.entryTimeoutSeconds, m_settings.attributeTimeoutSeconds,
                               m_ioSize, m_ownership);
    std::uint64_t cookie = std::uint64_t(offset);

    // A listing with attributes comes without "." and ".."; the kernel still
    // shows them, so they are added here, at the cookies a names-only
    // listing gives them.
    if (plus && cookie < 2) {
        ReplyAttributes own = awaitReply<ReplyAttributes>(
            [&](auto reply) { m_volume.operations().getAttributes(allAttributes, directory, reply); });
        if (own.error) {
            fuse_reply_err(req, framework::posixCodeOf(own.error));
            return;
        }
        if (cookie == 0 && !packer.packDot(".", node, 1)) {
            fuse_reply_buf(req, packer.data(), packer.size());
            return;
        }
        if (!packer.packDot("..", NodeTable::nodeForFileID(own.attributes.parentID), 2)) {
            fuse_reply_buf(req, packer.data(), packer.size());
            return;
        }
        cookie = 2;
    }

    std::optional<std::uint64_t> requested;
    if (plus)
        requested = allAttributes;
    ReplyVerifier listed = awaitReply<ReplyVerifier>([&](auto reply) {
        m_volume.operations().enumerateDirectory(directory, cookie, 0, requested, packer, reply);
    });
    if (listed.error && packer.size() == 0) {
        fuse_reply_err(req, framework::posixCodeOf(listed.error));
        return;
    }

    // The kernel counts a lookup for every entry that came with a node id;
    // each needs its item in the table before the reply goes out. The volume
    // answers lookups only after the listing, never from inside the packer.
    std::vector<Entry> linked;
    std::unique_lock<std::mutex> handingOut(m_handOut);
    for (const FuseDirectoryPacker::Linked& entry : packer.linked()) {
        Entry known;
        known.parameters.ino = entry.node;
        known.parameters.generation = entry.generation;
        known.item = m_nodes.findCurrent(entry.node, entry.generation);
        if (!known.item) {
            ReplyItem found = awaitReply<ReplyItem>([&](auto reply) {
                m_volume.operations().lookupItem(framework::FSFileName(entry.name), directory, reply);
            });
            known.item = found.item;
        }
        remember(known);
        linked.push_back(std::move(known));
    }
    handingOut.unlock();
    if (fuse_reply_buf(req, packer.data(), packer.size()) != 0)
        for (const Entry& entry : linked)
            forget(entry.parameters.ino, 1);
}

} // namespace brelvaro::fusehost
