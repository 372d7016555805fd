#pragma once
// Runs one parsed command line: opens the image (or one of its partitions)
// and hands the volume to the subcommand. Read commands open it read-only;
// write commands open it writable, prepare it for writing once (refusing
// with the preparation's error) and flush at the end, also after a failure.
// Returns the exit status of a completed run; throws NTFSError for the
// caller to report.
#include <iosfwd>

namespace brelvaro::ntfscli {

struct Arguments;

// in: the lines of batch.
int runTool(const Arguments& arguments, std::istream& in, std::ostream& out, std::ostream& err);
// For commands that read no input.
int runTool(const Arguments& arguments, std::ostream& out, std::ostream& err);

} // namespace brelvaro::ntfscli
