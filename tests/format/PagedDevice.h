#pragma once
// A device of any size that keeps only what was written, in 4 KiB pages, and
// reads a fixed pattern everywhere else; like RecordingDevice it records the
// written ranges. Lets a test format a volume of terabytes, open it with the
// engine and still see that nothing outside the written areas changed.
#include <algorithm>
#include <array>
#include <unordered_map>

#include "tests/format/RecordingDevice.h"

class PagedDevice : public RecordingDevice {
public:
    static constexpr std::uint64_t pageBytes = 4096;

    explicit PagedDevice(std::uint64_t size, bool writable = true) : RecordingDevice(size, writable) {}

    // What an unwritten byte reads as.
    static std::uint8_t pattern(std::uint64_t at) { return std::uint8_t(at * 13 + 5); }

    void readInto(std::uint64_t position, std::span<std::uint8_t> out) override
    {
        RecordingDevice::readInto(position, out); // bounds
        for (std::size_t done = 0; done < out.size();) {
            const std::uint64_t at = position + done;
            const std::uint64_t inPage = at % pageBytes;
            const std::size_t count = std::size_t(std::min<std::uint64_t>(pageBytes - inPage, out.size() - done));
            auto page = m_pages.find(at / pageBytes);
            if (page != m_pages.end()) {
                std::copy_n(page->second.begin() + std::ptrdiff_t(inPage), count, out.begin() + std::ptrdiff_t(done));
            } else {
                for (std::size_t i = 0; i < count; ++i)
                    out[done + i] = pattern(at + i);
            }
            done += count;
        }
    }
    void write(std::span<const std::uint8_t> data, std::uint64_t position) override
    {
        RecordingDevice::write(data, position);
        for (std::size_t done = 0; done < data.size();) {
            const std::uint64_t at = position + done;
            const std::uint64_t inPage = at % pageBytes;
            const std::size_t count = std::size_t(std::min<std::uint64_t>(pageBytes - inPage, data.size() - done));
            auto [page, added] = m_pages.try_emplace(at / pageBytes);
            if (added && count < pageBytes) {
                for (std::uint64_t i = 0; i < pageBytes; ++i)
                    page->second[i] = pattern(at - inPage + i);
            }
            std::copy_n(data.begin() + std::ptrdiff_t(done), count, page->second.begin() + std::ptrdiff_t(inPage));
            done += count;
        }
    }

private:
    std::unordered_map<std::uint64_t, std::array<std::uint8_t, pageBytes>> m_pages;
};
