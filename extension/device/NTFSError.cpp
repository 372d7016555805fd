/*
 * Builds the device code's errors and translates each into an errno value or a German message. An
 * error comes from one of the named factories, which pass a kind and a possibly empty text to the
 * private constructor; that stores both and renders the message once. posixCode() then works from
 * the kind alone, description() from kind and text.
 */
#include "extension/device/NTFSError.h"

#include <cerrno>
#include <utility>

namespace brelvaro::device {

NTFSError::NTFSError(Kind kind, std::string text) : m_kind(kind), m_text(std::move(text))
{
    // what() is noexcept and returns a bare pointer, so the message must already exist as a member
    // that owns the characters. description() reads m_kind and m_text, which the initializer list
    // has set by now.
    m_description = description();
}

NTFSError NTFSError::io(std::string text) { return {Kind::io, std::move(text)}; }
NTFSError NTFSError::corrupt(std::string text) { return {Kind::corrupt, std::move(text)}; }
NTFSError NTFSError::unsupported(std::string text) { return {Kind::unsupported, std::move(text)}; }
NTFSError NTFSError::notFound(std::string text) { return {Kind::notFound, std::move(text)}; }
NTFSError NTFSError::exists(std::string name) { return {Kind::exists, std::move(name)}; }
NTFSError NTFSError::invalidName(std::string text) { return {Kind::invalidName, std::move(text)}; }
// Kinds that need no detail pass an empty text; their messages are fixed sentences.
NTFSError NTFSError::notNTFS() { return {Kind::notNTFS, {}}; }
NTFSError NTFSError::notEmpty() { return {Kind::notEmpty, {}}; }
NTFSError NTFSError::noSpace() { return {Kind::noSpace, {}}; }
NTFSError NTFSError::readOnly() { return {Kind::readOnly, {}}; }
NTFSError NTFSError::nameTooLong(std::string name) { return {Kind::nameTooLong, std::move(name)}; }
NTFSError NTFSError::stale() { return {Kind::stale, {}}; }
NTFSError NTFSError::notDirectory(std::string name) { return {Kind::notDirectory, std::move(name)}; }
NTFSError NTFSError::isDirectory(std::string name) { return {Kind::isDirectory, std::move(name)}; }
NTFSError NTFSError::notPermitted(std::string text) { return {Kind::notPermitted, std::move(text)}; }
NTFSError NTFSError::tooManyLinks(std::string text) { return {Kind::tooManyLinks, std::move(text)}; }
NTFSError NTFSError::invalidArgument(std::string text) { return {Kind::invalidArgument, std::move(text)}; }

// Several kinds share a code, so the kind cannot be recovered from it: corrupt answers EIO just
// like io, and notNTFS answers EINVAL just like invalidName.
int NTFSError::posixCode() const noexcept
{
    switch (m_kind) {
    case Kind::io:
    case Kind::corrupt: return EIO;
    case Kind::unsupported: return ENOTSUP;
    case Kind::notFound: return ENOENT;
    case Kind::exists: return EEXIST;
    case Kind::invalidName:
    case Kind::invalidArgument:
    case Kind::notNTFS: return EINVAL;
    case Kind::notEmpty: return ENOTEMPTY;
    case Kind::noSpace: return ENOSPC;
    case Kind::readOnly: return EROFS;
    case Kind::nameTooLong: return ENAMETOOLONG;
    case Kind::notPermitted: return EPERM;
    case Kind::tooManyLinks: return EMLINK;
    case Kind::stale: return ESTALE;
    case Kind::notDirectory: return ENOTDIR;
    case Kind::isDirectory: return EISDIR;
    }
    // Reached only if m_kind holds a value outside the enumeration. Without a default label,
    // compilers can warn when a new kind lacks its case.
    return EIO;
}

std::string NTFSError::description() const
{
    switch (m_kind) {
    case Kind::io: return "Lese-/Schreibfehler: " + m_text;
    case Kind::corrupt: return "Beschädigte Struktur: " + m_text;
    case Kind::unsupported: return "Noch nicht unterstützt: " + m_text;
    case Kind::notFound: return "Nicht gefunden: " + m_text;
    case Kind::exists: return "\u201E" + m_text + "\u201C existiert bereits";
    case Kind::invalidName: return "Ungültiger Name: " + m_text;
    case Kind::notNTFS: return "Kein NTFS-Dateisystem";
    case Kind::notEmpty: return "Ordner ist nicht leer";
    case Kind::noSpace: return "Laufwerk ist voll";
    case Kind::readOnly: return "Laufwerk ist nur zum Lesen geöffnet";
    case Kind::nameTooLong: return "Name zu lang (mehr als 255 Zeichen): " + m_text;
    // The factory's text defaults to empty, and then the standard sentence is used; a given text
    // is shown alone, without a prefix.
    case Kind::notPermitted: return m_text.empty() ? "Systemdatei kann nicht geändert werden" : m_text;
    case Kind::tooManyLinks: return "Zu viele Namen für eine Datei: " + m_text;
    case Kind::invalidArgument: return "Nicht möglich: " + m_text;
    case Kind::stale: return "Veralteter Dateizugriff";
    case Kind::notDirectory: return "Ist kein Ordner: " + m_text;
    case Kind::isDirectory: return "Ist ein Ordner: " + m_text;
    }
    return m_text;
}

} // namespace brelvaro::device
