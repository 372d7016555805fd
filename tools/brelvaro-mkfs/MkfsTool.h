#pragma once
// The whole run of brelvaro-mkfs: checks that the device is free, asks before
// overwriting it, formats and reports, all in German on stderr. Returns the
// exit status: 0 done, 1 failed or refused, 16 wrong command line.
#include <string>
#include <vector>

namespace brelvaro::mkfscli {

namespace MkfsExit {
constexpr int done = 0;
constexpr int failed = 1;
constexpr int usage = 16;
}

int runMkfs(const std::vector<std::string>& arguments);

} // namespace brelvaro::mkfscli
