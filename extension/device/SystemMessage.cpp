/*
 * Looks up a German sentence for an errno value in a fixed table and falls back to the bare
 * number. The table is keyed by the errno constants, so it follows the numbering of the platform
 * it is built for.
 */
#include "extension/device/SystemMessage.h"

#include <cerrno>

namespace brelvaro::device {

namespace {
// One row of the table; text points to a string literal, which lives as long as the program.
struct SystemText {
    int number;
    const char* text;
};

// The answers a device, an image file or a host file or folder gives.
constexpr SystemText systemTexts[] = {
    {EPERM, "Vorgang nicht erlaubt"},
    {ENOENT, "Datei oder Ordner nicht vorhanden"},
    {EINTR, "Unterbrochen"},
    {EIO, "Ein-/Ausgabefehler"},
    {ENXIO, "Gerät oder Adresse nicht vorhanden"},
    {EBADF, "Ungültiger Dateideskriptor"},
    {EAGAIN, "Vorübergehend nicht verfügbar"},
    {ENOMEM, "Nicht genug Speicher"},
    {EACCES, "Keine Berechtigung"},
    {EFAULT, "Ungültige Adresse"},
    {EBUSY, "Gerät oder Ressource belegt"},
    {EEXIST, "Datei existiert bereits"},
    {EXDEV, "Verweis auf ein anderes Gerät"},
    {ENODEV, "Gerät nicht vorhanden"},
    {ENOTDIR, "Ist kein Ordner"},
    {EISDIR, "Ist ein Ordner"},
    {EINVAL, "Ungültiges Argument"},
    {ENFILE, "Zu viele offene Dateien im System"},
    {EMFILE, "Zu viele offene Dateien"},
    {ETXTBSY, "Programmdatei belegt"},
    {EFBIG, "Datei zu groß"},
    {ENOSPC, "Kein Platz mehr auf dem Gerät"},
    {ESPIPE, "Positionieren nicht möglich"},
    {EROFS, "Dateisystem nur zum Lesen eingehängt"},
    {EMLINK, "Zu viele Verknüpfungen"},
    {EPIPE, "Gegenseite geschlossen"},
    {ENAMETOOLONG, "Name zu lang"},
    {ENOTEMPTY, "Ordner ist nicht leer"},
    {ELOOP, "Zu viele Ebenen symbolischer Verknüpfungen"},
    {EOVERFLOW, "Wert zu groß für den Datentyp"},
    {ENOTSUP, "Nicht unterstützt"},
    {ENOMEDIUM, "Kein Medium gefunden"},
    {EDQUOT, "Speicherkontingent überschritten"},
    {ESTALE, "Veralteter Dateizugriff"},
};
} // namespace

std::string systemMessage(int errorNumber)
{
    // A linear search in which the first match wins: a second row with the same number, perhaps
    // under an alias, would never be reached.
    for (const SystemText& entry : systemTexts)
        if (entry.number == errorNumber)
            return entry.text;
    // A number without a row, such as 9999, gives "Systemfehler 9999", so the result is never
    // empty.
    return "Systemfehler " + std::to_string(errorNumber);
}

} // namespace brelvaro::device
