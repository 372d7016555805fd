#pragma once
// Runs one volume request and waits for its reply, which the volume may
// send from any thread. FUSE buffers stay valid only while the handler
// runs, so every handler waits for the volume before it replies to the
// kernel. Result is an aggregate of the reply's arguments, in order; the
// shapes of the volume's replies follow.
#include <cstdint>
#include <exception>
#include <future>
#include <memory>
#include <utility>
#include <vector>

#include "platform/fskit/FSVolumeOperations.h"

template <typename Result, typename Start>
Result awaitReply(Start&& start)
{
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> future = promise->get_future();
    start([promise](auto&&... values) { promise->set_value(Result{ std::forward<decltype(values)>(values)... }); });
    return future.get();
}

struct ReplyError {
    std::exception_ptr error;
};
struct ReplyItem {
    FSItemRef item;
    FSFileName name;
    std::exception_ptr error;
};
struct ReplyAttributes {
    FSItemAttributes attributes;
    std::exception_ptr error;
};
struct ReplyName {
    FSFileName name;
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
    std::vector<FSFileName> names;
    std::exception_ptr error;
};
