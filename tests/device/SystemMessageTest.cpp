// What the operating system answered, in German, as the tools show it.
#include <gtest/gtest.h>

#include <cerrno>

#include "extension/device/SystemMessage.h"

using namespace brelvaro::device;

namespace {
// The texts are compared whole because they reappear inside other messages: FileDevice's open
// failure ends in the ENOENT text, and its sync error carries the one for ENOSPC.
TEST(SystemMessage, TheAnswersToolsMeetAreGerman)
{
    const struct {
        int number;
        const char* text;
    } cases[] = {
        {ENOENT, "Datei oder Ordner nicht vorhanden"},
        {EACCES, "Keine Berechtigung"},
        {EPERM, "Vorgang nicht erlaubt"},
        {EINVAL, "Ungültiges Argument"},
        {EISDIR, "Ist ein Ordner"},
        {ENOTDIR, "Ist kein Ordner"},
        {EIO, "Ein-/Ausgabefehler"},
        {ENOSPC, "Kein Platz mehr auf dem Gerät"},
        {EROFS, "Dateisystem nur zum Lesen eingehängt"},
        {EBUSY, "Gerät oder Ressource belegt"},
        {ENXIO, "Gerät oder Adresse nicht vorhanden"},
        {ENAMETOOLONG, "Name zu lang"},
        {ELOOP, "Zu viele Ebenen symbolischer Verknüpfungen"},
        {EFBIG, "Datei zu groß"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(systemMessage(c.number), c.text) << c.number;
}

TEST(SystemMessage, OthersAreNamedByTheirNumber)
{
    // The expected text is built from the constant, since the number behind ECHILD is the
    // platform's choice.
    EXPECT_EQ(systemMessage(ECHILD), "Systemfehler " + std::to_string(ECHILD));
    // Zero means no error, yet it takes the same fallback instead of claiming success.
    EXPECT_EQ(systemMessage(0), "Systemfehler 0");
}
} // namespace
