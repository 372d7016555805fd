/*
 * Checks the two texts made from a finished command's ShellResult: the protocol entry and the
 * message for the user. Both functions are called directly with tables of results, without a store
 * or an event loop, and a failed row prints the command output it used.
 */
#include <gtest/gtest.h>

#include "app/model/FailureMessage.h"
#include "app/model/ProtocolEntry.h"

using namespace brelvaro::model;
using brelvaro::platform::ShellResult;

// Output is trimmed at both ends but keeps its inner line breaks, so "\n eins\nzwei \n" becomes
// two lines. Blank output, or bytes that are not valid UTF-8, adds no line. The status line
// appears for any code other than 0, negative ones included, and an empty line closes each entry.
TEST(ProtocolEntry, writesTimeTitleOutputAndStatus)
{
    const QDateTime time(QDate(2026, 5, 4), QTime(14, 3, 27));
    struct Case {
        ShellResult result;
        QString text;
    } cases[] = {
        {{0, {}}, "[14:03:27] Aushängen: sdb1\n\n"},
        {{1, {}}, "[14:03:27] Aushängen: sdb1\n→ Fehler (Code 1)\n\n"},
        {{0, "  \n"}, "[14:03:27] Aushängen: sdb1\n\n"},
        {{2, "\n eins\nzwei \n"}, "[14:03:27] Aushängen: sdb1\neins\nzwei\n→ Fehler (Code 2)\n\n"},
        {{0, "\xff\xfe"}, "[14:03:27] Aushängen: sdb1\n\n"},
        {{-1, "x"}, "[14:03:27] Aushängen: sdb1\nx\n→ Fehler (Code -1)\n\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProtocolEntry::text(time, "Aushängen: sdb1", c.result), c.text) << c.result.data.toStdString();
}

// Success and a cancelled request give no message, whatever the output says. The rows also fix the
// precedence: the NOTCHOSEN marker wins over "Operation not permitted" in the same output, while
// without a marker that phrase replaces the fallback. The READONLY marker is cut from the output,
// and whatever remains is added after a blank line.
TEST(FailureMessage, choosesTheTextForAnOutcome)
{
    const QString fallback = "Das Laufwerk konnte nicht ausgehängt werden.";
    const QString notChosen =
        "Das Laufwerk wurde nur lesbar eingebunden statt mit dem Brelvaro-Treiber. Mögliche Gründe: In den "
        "Einstellungen von Brelvaro ist „System-Treiber (nur Lesen)“ gewählt, der Brelvaro-Treiber ist nicht "
        "installiert, oder das Laufwerk wurde unter Windows nicht sauber ausgeworfen (Schnellstart/Ruhezustand).";
    const QString denied = "Linux verweigert Brelvaro den Zugriff auf das Laufwerk. Dafür sind Administratorrechte "
                           "nötig: Versuche es erneut und bestätige die Passwortabfrage.";
    struct Case {
        ShellResult result;
        std::optional<QString> message;
    } cases[] = {
        {{0, "egal"}, std::nullopt},
        {{1, {}}, fallback},
        {{1, " \n"}, fallback},
        {{1, "besetzt\n"}, fallback + "\n\nbesetzt"},
        // "-128" is only a name in the output now; cancelling is a flag of its own.
        {{1, "/media/USB-128 ist besetzt"}, fallback + "\n\n/media/USB-128 ist besetzt"},
        {{126, "Operation not permitted", true}, std::nullopt},
        {{76, "mount: ok\nBRELVARO_NOTCHOSEN\nOperation not permitted"}, notChosen},
        {{75, "Hibernation file present\nBRELVARO_READONLY\n"},
         "Der Brelvaro-Treiber hat das Laufwerk nur lesbar eingebunden.\n\nHibernation file present"},
        {{75, "BRELVARO_READONLY"}, "Der Brelvaro-Treiber hat das Laufwerk nur lesbar eingebunden."},
        {{77, "Dafür sind Administratorrechte nötig."}, denied},
        {{1, "umount: Operation not permitted"}, denied},
        {{32, "open: Permission denied"}, denied},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FailureMessage::of(c.result, fallback), c.message) << c.result.data.toStdString();
}
