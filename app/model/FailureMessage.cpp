/*
 * Turns a command's result into the text shown to the user by testing from the most specific cause
 * to the least. Success and cancellation end it first, then come the two marker texts, then
 * missing rights, and last the caller's fallback. The order matters because output with a marker
 * may also contain a permission error.
 */
#include "app/model/FailureMessage.h"

#include "app/model/ProtocolEntry.h"

namespace brelvaro::model {

std::optional<QString> FailureMessage::of(const platform::ShellResult& result, const QString& fallback)
{
    if (result.status == 0 || result.cancelled)
        return std::nullopt;
    const QString output = ProtocolEntry::trimmedOutput(result.data);
    if (output.contains(QLatin1String(notChosenMarker)))
        return QStringLiteral(
            "Das Laufwerk wurde nur lesbar eingebunden statt mit dem Brelvaro-Treiber. Mögliche Gründe: In den "
            "Einstellungen von Brelvaro ist „System-Treiber (nur Lesen)“ gewählt, der Brelvaro-Treiber ist nicht "
            "installiert, oder das Laufwerk wurde unter Windows nicht sauber ausgeworfen (Schnellstart/Ruhezustand).");
    if (output.contains(QLatin1String(readOnlyMarker))) {
        // The driver's reason stands before the marker line.
        QStringList lines = output.split(u'\n');
        // Drops the marker line itself, so that what remains is the driver's reason; if nothing
        // remains, the message stands alone without an empty paragraph.
        lines.removeAll(QLatin1String(readOnlyMarker));
        const QString reason = lines.join(u'\n').trimmed();
        QString message = QStringLiteral("Der Brelvaro-Treiber hat das Laufwerk nur lesbar eingebunden.");
        return reason.isEmpty() ? message : message + QStringLiteral("\n\n") + reason;
    }
    // Either the status or the wording is enough, as an ordinary command reports missing rights
    // only in its output.
    if (result.status == needsAdministratorStatus || output.contains(QLatin1String("Operation not permitted"))
        || output.contains(QLatin1String("Permission denied")))
        return QStringLiteral("Linux verweigert Brelvaro den Zugriff auf das Laufwerk. Dafür sind "
                              "Administratorrechte nötig: Versuche es erneut und bestätige die Passwortabfrage.");
    if (output.isEmpty())
        return fallback;
    return fallback + QStringLiteral("\n\n") + output;
}

} // namespace brelvaro::model
