#pragma once
// A table of sizes a formatter must refuse: each refusal has its exact error
// and comes before the first write.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "extension/device/NTFSError.h"
#include "tests/format/RecordingDevice.h"

struct Refusal {
    std::uint64_t totalBytes;
    std::ptrdiff_t sectorSize;
    bool writable;
    brelvaro::device::NTFSError::Kind kind;
    std::string text;
};

// format(device, totalBytes, sectorSize) runs the formatter on a recording
// device of deviceBytes; it may check more after the refusal itself.
template <typename Format>
void expectRefusedBeforeWriting(const std::vector<Refusal>& cases, std::uint64_t deviceBytes, Format&& format)
{
    for (const Refusal& c : cases) {
        SCOPED_TRACE(std::to_string(c.totalBytes) + "/" + std::to_string(c.sectorSize));
        RecordingDevice device(deviceBytes, c.writable);
        try {
            format(device, c.totalBytes, c.sectorSize);
            ADD_FAILURE() << "formatted";
        } catch (const brelvaro::device::NTFSError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(error.text(), c.text);
        }
        EXPECT_EQ(device.writes, 0);
    }
}
