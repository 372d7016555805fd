#pragma once
// The shared folder on Linux: $BRELVARO_CONTAINER when set (an empty value
// means there is none), else /var/lib/brelvaro, the same rule the driver
// follows. scripts/setup creates the folder (root, 0755) with the marker.
// The driver trusts only files of root that nobody else may write, so the
// app changes them as root: directly when it runs as root, otherwise through
// brelvaro-diskutil with administrator rights; writes here fail for others.
#include "app/platform/SharedContainer.h"

namespace brelvaro::platform {

class FileSharedContainer final : public SharedContainer {
public:
    FileSharedContainer(); // from the environment, as above
    explicit FileSharedContainer(std::optional<QString> location);

    std::optional<QString> location() const override { return m_location; }
    bool contains(const QString& name) const override;
    std::optional<QByteArray> read(const QString& name) const override;
    bool write(const QString& name, const QByteArray& bytes) override;
    bool remove(const QString& name) override;

    static std::optional<QString> locationFromEnvironment();

private:
    std::optional<QString> pathOf(const QString& name) const;

    std::optional<QString> m_location;
};

} // namespace brelvaro::platform
