#pragma once
// The one error value of the engine, the checker and the formatters.
// Thrown where a fault is found and caught once, at the boundary that turns it
// into a POSIX code or a message for the user.
#include <exception>
#include <string>

namespace brelvaro::device {

class NTFSError : public std::exception {
public:
    // nameTooLong: a name longer than an NTFS entry holds (255 UTF-16 units),
    // answered as POSIX programs expect it, for lookups as for new names.
    // notPermitted: a change of the volume's own files, which nobody may make,
    // or one no file of its kind allows (text says which).
    // tooManyLinks: a file that can take no further name.
    // invalidArgument: a request that cannot be carried out as asked (a
    // directory where a file is needed, a move below itself): the caller's
    // mistake, not the device's or the volume's.
    // notDirectory, isDirectory: a directory where the request needs a file,
    // or the other way round, where POSIX programs expect to be told which.
    // stale: a file named by an earlier reference that its record no longer
    // holds (freed, or reused for another file since).
    enum class Kind { io, corrupt, unsupported, notFound, exists, invalidName,
                      notNTFS, notEmpty, noSpace, readOnly, nameTooLong, notPermitted, tooManyLinks,
                      invalidArgument, stale, notDirectory, isDirectory };

    static NTFSError io(std::string text);
    static NTFSError corrupt(std::string text);
    static NTFSError unsupported(std::string text);
    static NTFSError notFound(std::string text);
    static NTFSError exists(std::string name);
    static NTFSError invalidName(std::string text);
    static NTFSError notNTFS();
    static NTFSError notEmpty();
    static NTFSError noSpace();
    static NTFSError readOnly();
    static NTFSError nameTooLong(std::string name);
    static NTFSError notPermitted(std::string text = {});
    static NTFSError tooManyLinks(std::string text);
    static NTFSError invalidArgument(std::string text);
    static NTFSError stale();
    static NTFSError notDirectory(std::string name);
    static NTFSError isDirectory(std::string name);

    Kind kind() const noexcept { return m_kind; }
    const std::string& text() const noexcept { return m_text; }
    int posixCode() const noexcept;        // the host's own errno constant
    std::string description() const;       // the German text shown and logged
    const char* what() const noexcept override { return m_description.c_str(); }

private:
    NTFSError(Kind kind, std::string text);
    Kind m_kind;
    std::string m_text;
    std::string m_description;
};

} // namespace brelvaro::device
