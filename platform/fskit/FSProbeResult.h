#pragma once
// A file system's answer to a probe: the resource is not its kind, or it is,
// under a name and a container identity.
#include <string>

#include "platform/fskit/FSUUID.h"

namespace brelvaro::framework {

struct FSProbeResult {
    enum class Result { notRecognized, usable };
    Result result = Result::notRecognized;
    std::string name;
    FSContainerIdentifier containerID;

    static FSProbeResult usable(std::string name, FSContainerIdentifier containerID)
    {
        return {Result::usable, std::move(name), containerID};
    }
    static FSProbeResult notRecognized() { return {}; }
};

} // namespace brelvaro::framework
