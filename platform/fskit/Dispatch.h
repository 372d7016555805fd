#pragma once
// Work handed to the background, as the framework's global queues take it.
#include <functional>

namespace brelvaro::framework {

// Runs work on a thread of its own and returns at once.
void dispatchGlobalAsync(std::function<void()> work);

} // namespace brelvaro::framework
