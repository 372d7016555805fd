#pragma once
// A few threads that serve the requests the loop thread hands them, each
// request on whichever thread is free, so that several reads of file data
// reach the device at once while the loop thread reads the next request
// from /dev/fuse. Only requests worth a thread switch are handed over (a
// read of up to 1 MiB takes far longer than a wake-up); everything else
// stays on the loop thread, which serves it as fast as ever. Lives while
// the session is served; stop() ends it before the volume goes.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace brelvaro::fusehost {

class RequestWorkers {
public:
    explicit RequestWorkers(unsigned count);
    ~RequestWorkers();
    RequestWorkers(const RequestWorkers&) = delete;
    RequestWorkers& operator=(const RequestWorkers&) = delete;

    // Runs work on one of the threads, soon; after stop(), at once on the caller's.
    void hand(std::function<void()> work);
    // Runs what was handed and has not run yet, then ends the threads. Idempotent.
    void stop();

private:
    void serve();

    std::mutex m_mutex;
    std::condition_variable m_handed;
    std::deque<std::function<void()>> m_work;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace brelvaro::fusehost
