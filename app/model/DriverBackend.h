#pragma once
// The driver NTFS volumes are mounted with: ours (reading and writing) or
// the system's (reading only). Stored by its raw value.
#include <QString>

namespace brelvaro::model {

enum class DriverBackend { own, system };

inline QString rawValue(DriverBackend backend)
{
    return backend == DriverBackend::system ? QStringLiteral("system") : QStringLiteral("own");
}

// Exactly "system" selects the system's driver; anything else ours.
inline DriverBackend driverBackendFrom(const QString& raw)
{
    return raw == u"system" ? DriverBackend::system : DriverBackend::own;
}

inline QString label(DriverBackend backend)
{
    return backend == DriverBackend::system ? QStringLiteral("System-Treiber (nur Lesen)")
                                            : QStringLiteral("Brelvaro-Treiber (Lesen und Schreiben)");
}

} // namespace brelvaro::model
