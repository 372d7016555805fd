/*
 * Starts one detached thread per call, which nothing can join later.
 */
#include "platform/fskit/Dispatch.h"

#include <thread>

void dispatchGlobalAsync(std::function<void()> work)
{
    std::thread(std::move(work)).detach();
}
