#pragma once
// The answer of a writable mount to a session of our driver that ended
// without its clean unmount (a crash, kill -9, a pulled cable): the driver's
// own mark in $Volume says so. Before the volume opens, the repair that
// kelmscan repair runs mends what such an end leaves behind (clusters marked
// used that nothing claims, records no directory lists, entries that lag or
// name free records), when every problem found has that one safe answer;
// otherwise nothing is changed. Windows' dirty bit is left as it was. Each
// step goes to the log.
#include <memory>

namespace brelvaro::device {
class BlockDevice;
}

namespace brelvaro::fskit {

// REQUIRES: device is writable and the driver has it to itself.
void repairAfterUncleanExit(const std::shared_ptr<device::BlockDevice>& device);

} // namespace brelvaro::fskit
