#pragma once
// Runs one parsed command line: opens the image (or one of its partitions)
// read-only and hands the volume to the subcommand. Returns the exit status
// of a completed run; throws NTFSError for the caller to report.
#include <iosfwd>

struct Arguments;

int runTool(const Arguments& arguments, std::ostream& out, std::ostream& err);
