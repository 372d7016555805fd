// Opens a volume from arbitrary bytes (or from a few bytes over the filled
// base volume of the write fuzzer), reads all it shows and checks it.
// Only NTFSError may come out of the engine.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "extension/check/CheckResult.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/NTFSVolume.h"
#include "tests/fuzz/SparseDevice.h"
#include "tests/fuzz/TreeWalk.h"
#include "tests/fuzz/WriteBase.h"
using namespace brelvaro::check;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    writeBase();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto device = std::make_shared<SparseDevice>(std::span<const std::uint8_t>(data, size), &writeBase().image);
    std::unique_ptr<NTFSVolume> volume;
    try {
        volume = std::make_unique<NTFSVolume>(device);
    } catch (const NTFSError&) {
        return 0;
    }
    walkTree(*volume);
    try {
        volume->check(false);
    } catch (const NTFSError&) {
    }
    return 0;
}
