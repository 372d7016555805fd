#pragma once
// Carrying out the requests of the shared container during a normal load,
// before the volume is opened. Each holds the container from reading the
// request to writing the result.
#include <exception>
#include <memory>
#include <string>

#include "platform/fskit/FSResource.h"

namespace brelvaro::fskit {

// What became of a waiting format request.
struct FormatRequestOutcome {
    enum class State { none, notWritable, formatted, failed };
    State state = State::none;  // none: no valid request for the device
    std::string result;         // "ok" or "Formatieren fehlgeschlagen: …", when carried out
    std::exception_ptr failure; // the formatter's error, when it failed
};

// Formats the device when a valid request for it waits and the device is
// writable, and answers in the result file.
FormatRequestOutcome carryOutFormatRequest(const std::shared_ptr<framework::FSBlockDeviceResource>& resource);
// The same; true when there was nothing to do or the format succeeded.
bool handleFormatRequest(const std::shared_ptr<framework::FSBlockDeviceResource>& resource);
// Checks the volume when a valid check request for it waits.
void handleCheckRequest(const std::shared_ptr<framework::FSBlockDeviceResource>& resource);

} // namespace brelvaro::fskit
