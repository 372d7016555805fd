#pragma once
// A device of any size that keeps no data: it records which byte ranges were
// written (merged), and reads back zeros. Lets a test see where a formatter
// writes on a volume of terabytes without storing it.
#include <cstring>
#include <iterator>
#include <map>

#include "extension/device/BlockDevice.h"
#include "extension/device/NTFSError.h"

class RecordingDevice : public brelvaro::device::BlockDevice {
public:
    explicit RecordingDevice(std::uint64_t size, bool writable = true) : size(size), writable(writable) {}

    void readInto(std::uint64_t position, std::span<std::uint8_t> out) override
    {
        if (position > size || out.size() > size - position)
            throw brelvaro::device::NTFSError::io("Lesen über das Ende des Laufwerks hinaus (Position " + std::to_string(position) + ")");
        std::memset(out.data(), 0, out.size());
    }
    void write(std::span<const std::uint8_t> data, std::uint64_t position) override
    {
        if (!writable)
            throw brelvaro::device::NTFSError::readOnly();
        if (position > size || data.size() > size - position)
            throw brelvaro::device::NTFSError::io("Schreiben über das Ende des Laufwerks hinaus (Position " + std::to_string(position) + ")");
        ++writes;
        bytesWritten += data.size();
        if (!data.empty())
            add(position, position + data.size());
    }
    bool isWritable() const override { return writable; }

    // Start -> end of every written range, adjacent and overlapping ones merged.
    std::map<std::uint64_t, std::uint64_t> ranges;
    std::uint64_t size;
    bool writable;
    int writes = 0;
    std::uint64_t bytesWritten = 0;

private:
    void add(std::uint64_t start, std::uint64_t end)
    {
        auto next = ranges.upper_bound(start);
        if (next != ranges.begin() && std::prev(next)->second >= start) {
            --next;
            start = next->first;
            end = std::max(end, next->second);
            next = ranges.erase(next);
        }
        while (next != ranges.end() && next->first <= end) {
            end = std::max(end, next->second);
            next = ranges.erase(next);
        }
        ranges[start] = end;
    }
};
