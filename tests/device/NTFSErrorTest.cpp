/*
 * Pins what NTFSError's factory functions produce: the POSIX code handed to the system and the
 * German description shown to people. A table pairs ready-made errors with both expected values,
 * and a second test checks that a copy keeps its kind and text.
 */
#include <cerrno>

#include <gtest/gtest.h>

#include "extension/device/NTFSError.h"

using namespace brelvaro::device;

namespace {
// Holds the finished error rather than a kind, so factories with different parameters fit into one
// table.
struct Case {
    NTFSError error;
    int posix;
    const char* description;
};

TEST(NTFSError, DescriptionsAndPosixCodes)
{
    // Most descriptions are a fixed prefix followed by the factory's text. exists puts the quoted
    // name first, and notPermitted with a text uses that text in place of its default sentence,
    // without a prefix.
    const Case cases[] = {
        {NTFSError::io("kaputt"), EIO, "Lese-/Schreibfehler: kaputt"},
        {NTFSError::corrupt("Run-Liste"), EIO, "Beschädigte Struktur: Run-Liste"},
        {NTFSError::unsupported("x"), ENOTSUP, "Noch nicht unterstützt: x"},
        {NTFSError::notFound("/a"), ENOENT, "Nicht gefunden: /a"},
        {NTFSError::exists("a.txt"), EEXIST, "\u201Ea.txt\u201C existiert bereits"},
        {NTFSError::invalidName("a:b"), EINVAL, "Ungültiger Name: a:b"},
        {NTFSError::nameTooLong("abc"), ENAMETOOLONG, "Name zu lang (mehr als 255 Zeichen): abc"},
        {NTFSError::notNTFS(), EINVAL, "Kein NTFS-Dateisystem"},
        {NTFSError::notEmpty(), ENOTEMPTY, "Ordner ist nicht leer"},
        {NTFSError::noSpace(), ENOSPC, "Laufwerk ist voll"},
        {NTFSError::readOnly(), EROFS, "Laufwerk ist nur zum Lesen geöffnet"},
        {NTFSError::notPermitted(), EPERM, "Systemdatei kann nicht geändert werden"},
        {NTFSError::notPermitted("Ordner haben nur einen Namen"), EPERM, "Ordner haben nur einen Namen"},
        {NTFSError::tooManyLinks("b"), EMLINK, "Zu viele Namen für eine Datei: b"},
        {NTFSError::invalidArgument("/ ist ein Ordner"), EINVAL, "Nicht möglich: / ist ein Ordner"},
        {NTFSError::stale(), ESTALE, "Veralteter Dateizugriff"},
        {NTFSError::notDirectory("b"), ENOTDIR, "Ist kein Ordner: b"},
        {NTFSError::isDirectory("leer"), EISDIR, "Ist ein Ordner: leer"},
    };
    for (const Case& c : cases) {
        // The description is added to the message because a bare code mismatch would not show
        // which row failed.
        EXPECT_EQ(c.error.posixCode(), c.posix) << c.description;
        EXPECT_EQ(c.error.description(), c.description);
        // Handlers that know just std::exception must see the same words as description().
        EXPECT_STREQ(c.error.what(), c.description);
    }
}

TEST(NTFSError, CopiesKeepKindAndText)
{
    NTFSError original = NTFSError::corrupt("Indexbaum");
    NTFSError copy = original;
    EXPECT_EQ(copy.kind(), NTFSError::Kind::corrupt);
    // text() is the bare detail; the prefix "Beschädigte Struktur: " belongs to description().
    EXPECT_EQ(copy.text(), "Indexbaum");
}
} // namespace
