/*
 * Starts one detached thread per call; an exception leaving work ends the process.
 */
#include "platform/fskit/Dispatch.h"

#include <thread>

namespace brelvaro::framework {

void dispatchGlobalAsync(std::function<void()> work)
{
    std::thread(std::move(work)).detach();
}

} // namespace brelvaro::framework
