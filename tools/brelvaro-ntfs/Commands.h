#pragma once
// The subcommands of brelvaro-ntfs, each run on an open volume. They write
// their result to out and notes to err, return the exit status of a
// completed run and throw NTFSError for anything that ends the run.
#include <cstdint>
#include <iosfwd>

struct Arguments;
class NTFSVolume;

// Records 0 to 23 belong to the file system and are hidden unless -a.
constexpr std::uint64_t firstUserRecord = 24;

// Files were skipped by export; the rest was copied.
constexpr int exitIncomplete = 3;

int infoCommand(NTFSVolume& volume, const Arguments& arguments, std::ostream& out);
int listCommand(NTFSVolume& volume, const Arguments& arguments, std::ostream& out);
int statCommand(NTFSVolume& volume, const Arguments& arguments, std::ostream& out);
int streamsCommand(NTFSVolume& volume, const Arguments& arguments, std::ostream& out);
int catCommand(NTFSVolume& volume, const Arguments& arguments, std::ostream& out);
int exportCommand(NTFSVolume& volume, const Arguments& arguments, std::ostream& err);
