#pragma once
// The folder the app shares with the driver: the marker "treiber-aktiv" and
// the request and result files of a hand-off lie directly in it. Names are
// plain file names, never paths.
#include <optional>

#include <QByteArray>
#include <QString>

namespace brelvaro::platform {

class SharedContainer {
public:
    virtual ~SharedContainer() = default;
    // The folder's path; none when there is no shared folder at all.
    virtual std::optional<QString> location() const = 0;
    virtual bool contains(const QString& name) const = 0;
    virtual std::optional<QByteArray> read(const QString& name) const = 0;
    // Replaces the file as a whole, creating the folder first when needed;
    // false when that is not possible (the folder belongs to root).
    virtual bool write(const QString& name, const QByteArray& bytes) = 0;
    // True when the file is gone afterwards, also when it never existed.
    virtual bool remove(const QString& name) = 0;
};

} // namespace brelvaro::platform
