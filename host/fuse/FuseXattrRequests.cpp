// Extended attributes. The user namespace maps to the volume's attributes
// (named streams) without its "user." prefix; the volume keeps nothing of
// the other namespaces (security, system, trusted); a minimal access ACL is
// taken like a change of mode.
#include <cerrno>
#include <cstring>
#include <string_view>
#include <sys/xattr.h>
#include <unistd.h>

#include "host/fuse/AwaitReply.h"
#include "host/fuse/FuseVolumeHost.h"
#include "host/fuse/MinimalAcl.h"
#include "platform/fskit/FSError.h"

namespace brelvaro::fusehost {

namespace {
constexpr std::string_view userPrefix = "user.";
constexpr std::string_view accessAclName = "system.posix_acl_access";

// The volume's name for a kernel name, or none outside the user namespace.
std::optional<framework::FSFileName> volumeName(const char* name)
{
    std::string_view text(name);
    if (text.substr(0, userPrefix.size()) != userPrefix || text.size() == userPrefix.size())
        return std::nullopt;
    return framework::FSFileName(std::string(text.substr(userPrefix.size())));
}

// The namespaces the volume has no place for at all (security, system,
// trusted) are unsupported, as the kernel answers for prefixes a file system
// has no handler for. Tools such as ls take that for the whole volume and
// stop asking for every file.
bool outsideUserNamespace(std::string_view name) { return name.substr(0, userPrefix.size()) != userPrefix; }

// A value (or a list) as the kernel asks for it: its size alone, the bytes, or ERANGE.
void replyValue(fuse_req_t req, const char* bytes, std::size_t length, std::size_t size)
{
    if (size == 0)
        fuse_reply_xattr(req, length);
    else if (size < length)
        fuse_reply_err(req, ERANGE);
    else
        fuse_reply_buf(req, bytes, length);
}
} // namespace

void FuseVolumeHost::getxattr(fuse_req_t req, fuse_ino_t node, const char* name, std::size_t size)
{
    std::optional<framework::FSFileName> stream = volumeName(name);
    if (!stream || !m_volume.xattrs()) {
        fuse_reply_err(req, outsideUserNamespace(name) ? ENOTSUP : ENODATA);
        return;
    }
    framework::FSItemRef item = itemOr(req, node);
    if (!item || !mayAccess(req, item, R_OK))
        return;
    ReplyBytes value = awaitReply<ReplyBytes>([&](auto reply) { m_volume.xattrs()->getXattr(*stream, item, reply); });
    if (value.error)
        fuse_reply_err(req, framework::posixCodeOf(value.error));
    else
        replyValue(req, reinterpret_cast<const char*>(value.bytes.data()), value.bytes.size(), size);
}

void FuseVolumeHost::setxattr(fuse_req_t req, fuse_ino_t node, const char* name, const char* value, std::size_t size,
                              int flags)
{
    std::optional<framework::FSFileName> stream = volumeName(name);
    // Copying tools set the mode as an ACL first; taken like a change of mode,
    // it spares them the fallback to chmod. Anything an ACL adds is refused.
    if (!stream && std::string_view(name) == accessAclName
        && isMinimalAccessAcl({ reinterpret_cast<const std::uint8_t*>(value), size })) {
        if (itemOr(req, node) && isOwnerOrRoot(req))
            fuse_reply_err(req, 0);
        return;
    }
    if (!stream || !m_volume.xattrs()) {
        fuse_reply_err(req, ENOTSUP);
        return;
    }
    framework::FSItemRef item = itemOr(req, node);
    if (!item || !mayAccess(req, item, W_OK))
        return;
    framework::FSSetXattrPolicy policy = (flags & XATTR_CREATE) ? framework::FSSetXattrPolicy::mustCreate
        : (flags & XATTR_REPLACE)                    ? framework::FSSetXattrPolicy::mustReplace
                                                     : framework::FSSetXattrPolicy::alwaysSet;
    std::vector<std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(value),
                                    reinterpret_cast<const std::uint8_t*>(value) + size);
    ReplyError answer = awaitReply<ReplyError>(
        [&](auto reply) { m_volume.xattrs()->setXattr(*stream, std::move(bytes), item, policy, reply); });
    fuse_reply_err(req, framework::posixCodeOf(answer.error));
}

void FuseVolumeHost::listxattr(fuse_req_t req, fuse_ino_t node, std::size_t size)
{
    framework::FSItemRef item = itemOr(req, node);
    if (!item)
        return;
    std::string list;
    if (m_volume.xattrs()) {
        ReplyNames names = awaitReply<ReplyNames>([&](auto reply) { m_volume.xattrs()->listXattrs(item, reply); });
        if (names.error) {
            fuse_reply_err(req, framework::posixCodeOf(names.error));
            return;
        }
        for (const framework::FSFileName& name : names.names) {
            list += userPrefix;
            list += name.data();
            list += '\0';
        }
    }
    replyValue(req, list.data(), list.size(), size);
}

void FuseVolumeHost::removexattr(fuse_req_t req, fuse_ino_t node, const char* name)
{
    // Outside the user namespace nothing is stored, so there is nothing to remove.
    std::optional<framework::FSFileName> stream = volumeName(name);
    if (!stream || !m_volume.xattrs()) {
        fuse_reply_err(req, ENODATA);
        return;
    }
    framework::FSItemRef item = itemOr(req, node);
    if (!item || !mayAccess(req, item, W_OK))
        return;
    ReplyError answer = awaitReply<ReplyError>([&](auto reply) {
        m_volume.xattrs()->setXattr(*stream, std::nullopt, item, framework::FSSetXattrPolicy::remove, reply);
    });
    fuse_reply_err(req, framework::posixCodeOf(answer.error));
}

} // namespace brelvaro::fusehost
