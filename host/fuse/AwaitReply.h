#pragma once
// Runs one volume request and waits for its reply, which the volume may
// send from any thread. FUSE buffers stay valid only while the handler
// runs, so every handler waits for the volume before it replies to the
// kernel. Result is an aggregate of the reply's arguments, in order; the
// shapes of the volume's replies follow.
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/fskit/FSVolumeOperations.h"

namespace brelvaro::fusehost {

// A mutex and a condition variable rather than a promise: the volume
// mostly replies before start() returns, and then nothing here enters the
// kernel (a promise wakes a futex on every reply).
template <typename Result, typename Start>
Result awaitReply(Start&& start)
{
    struct Waiting {
        std::mutex mutex;
        std::condition_variable replied;
        std::optional<Result> result;
    };
    // Shared with the handler, which the volume may keep after replying.
    auto waiting = std::make_shared<Waiting>();
    start([waiting](auto&&... values) {
        std::lock_guard<std::mutex> guard(waiting->mutex);
        waiting->result.emplace(Result{ std::forward<decltype(values)>(values)... });
        waiting->replied.notify_one();
    });
    std::unique_lock<std::mutex> lock(waiting->mutex);
    waiting->replied.wait(lock, [&] { return waiting->result.has_value(); });
    return std::move(*waiting->result);
}

struct ReplyError {
    std::exception_ptr error;
};
struct ReplyItem {
    framework::FSItemRef item;
    framework::FSFileName name;
    std::exception_ptr error;
};
struct ReplyAttributes {
    framework::FSItemAttributes attributes;
    std::exception_ptr error;
};
struct ReplyName {
    framework::FSFileName name;
    std::exception_ptr error;
};
struct ReplyCount {
    std::size_t count = 0;
    std::exception_ptr error;
};
struct ReplyVerifier {
    std::uint64_t verifier = 0;
    std::exception_ptr error;
};
struct ReplyBytes {
    std::vector<std::uint8_t> bytes;
    std::exception_ptr error;
};
struct ReplyNames {
    std::vector<framework::FSFileName> names;
    std::exception_ptr error;
};

} // namespace brelvaro::fusehost
