#pragma once
// The subcommands of brelvaro-ntfs, each run on an open volume. They write
// their result to out and notes to err, return the exit status of a
// completed run and throw NTFSError for anything that ends the run.
#include <cstdint>
#include <iosfwd>

namespace brelvaro::ntfs {
class NTFSVolume;
}

namespace brelvaro::ntfscli {

struct Arguments;

// A command failed; main() and batch print why.
constexpr int exitError = 1;
// Files were skipped by export or import; the rest was copied.
constexpr int exitIncomplete = 3;

// Before every message on standard error.
constexpr const char* messagePrefix = "brelvaro-ntfs: ";

int infoCommand(ntfs::NTFSVolume& volume, const Arguments& arguments, std::ostream& out);
// A damaged entry is reported on err and the rest listed, with exitIncomplete.
int listCommand(ntfs::NTFSVolume& volume, const Arguments& arguments, std::ostream& out, std::ostream& err);
int statCommand(ntfs::NTFSVolume& volume, const Arguments& arguments, std::ostream& out);
int streamsCommand(ntfs::NTFSVolume& volume, const Arguments& arguments, std::ostream& out);
int catCommand(ntfs::NTFSVolume& volume, const Arguments& arguments, std::ostream& out);
int exportCommand(ntfs::NTFSVolume& volume, const Arguments& arguments, std::ostream& err);
// Prints the label; with NEWLABEL (which needs a volume prepared for writing)
// stores it, with a warning on err when it had to be cut or cleaned.
int labelCommand(ntfs::NTFSVolume& volume, const Arguments& arguments, std::ostream& out, std::ostream& err);

// These need a volume prepared for writing.
int mkdirCommand(ntfs::NTFSVolume& volume, const Arguments& arguments);
int touchCommand(ntfs::NTFSVolume& volume, const Arguments& arguments);
int removeCommand(ntfs::NTFSVolume& volume, const Arguments& arguments);
int moveCommand(ntfs::NTFSVolume& volume, const Arguments& arguments);
// ln TARGET NAME: one more name for the file TARGET; ln -s: a symbolic link NAME to TARGET.
int linkCommand(ntfs::NTFSVolume& volume, const Arguments& arguments);
// in: the content when there is no --from.
int putCommand(ntfs::NTFSVolume& volume, const Arguments& arguments, std::istream& in);
int importCommand(ntfs::NTFSVolume& volume, const Arguments& arguments, std::ostream& err);
int truncateCommand(ntfs::NTFSVolume& volume, const Arguments& arguments);
int setStreamCommand(ntfs::NTFSVolume& volume, const Arguments& arguments, std::istream& in);
int removeStreamCommand(ntfs::NTFSVolume& volume, const Arguments& arguments);
int setTimeCommand(ntfs::NTFSVolume& volume, const Arguments& arguments);
// Runs the lines of `in` one after another; the first failure is printed on
// err with its line number and ends the batch with exitError. An import
// that skipped entries does not end it; the batch then ends with
// exitIncomplete.
int batchCommand(ntfs::NTFSVolume& volume, const Arguments& arguments, std::istream& in, std::ostream& out,
                 std::ostream& err);

// Any subcommand but batch, on the volume given; in is what put and
// setstream read without --from.
int runSubcommand(ntfs::NTFSVolume& volume, const Arguments& arguments, std::istream& in, std::ostream& out,
                  std::ostream& err);

} // namespace brelvaro::ntfscli
