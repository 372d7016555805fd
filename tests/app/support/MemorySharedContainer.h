#pragma once
// A shared folder in memory: files by name. With no location it behaves as
// a missing folder; with writable false every change fails.
#include <QMap>

#include "app/platform/SharedContainer.h"

class MemorySharedContainer final : public brelvaro::platform::SharedContainer {
public:
    std::optional<QString> folder = QStringLiteral("/var/lib/brelvaro");
    bool writable = true;
    QMap<QString, QByteArray> files;

    std::optional<QString> location() const override { return folder; }
    bool contains(const QString& name) const override { return folder && files.contains(name); }
    std::optional<QByteArray> read(const QString& name) const override
    {
        if (!contains(name))
            return std::nullopt;
        return files.value(name);
    }
    bool write(const QString& name, const QByteArray& bytes) override
    {
        if (!folder || !writable)
            return false;
        files.insert(name, bytes);
        return true;
    }
    bool remove(const QString& name) override
    {
        if (!folder || (!writable && files.contains(name)))
            return false;
        files.remove(name);
        return true;
    }
};
