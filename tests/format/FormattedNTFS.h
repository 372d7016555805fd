#pragma once
// A volume freshly made by the NTFS formatter on a PagedDevice, with the
// engine opened over it the ordinary way (reading the boot sector), and
// accessors for what the tests look at.
#include <memory>
#include <optional>
#include <string>

#include "extension/format/NTFSFormatter.h"
#include "extension/ntfs/NTFSVolume.h"
#include "tests/format/FixedClock.h"
#include "tests/format/FixedSerial.h"
#include "tests/format/PagedDevice.h"

struct FormattedNTFS {
    static constexpr std::uint64_t serialNumber = 0x1122334455667788;
    static constexpr double formatSeconds = 1700000000.75; // 2023-11-14 22:13:20.75 UTC
    // (1,700,000,000 + 11,644,473,600) × 10^7: whole seconds only.
    static constexpr std::uint64_t formatTime = 133444736000000000;

    FormattedNTFS(std::uint64_t totalBytes, std::uint64_t sectorBytes, const std::string& label = "Daten")
        : device(std::make_shared<PagedDevice>(totalBytes)), serial(serialNumber), clock(formatSeconds)
    {
        brelvaro::format::NTFSFormatter::format(*device, totalBytes, std::ptrdiff_t(sectorBytes), label, 63, serial, clock);
        volume.emplace(device);
    }

    // The attribute of a record, or nothing.
    std::optional<brelvaro::ntfs::Attribute> attribute(std::uint64_t record, std::uint32_t type, const std::string& name = "")
    {
        for (brelvaro::ntfs::Attribute& a : volume->readRecord(record).attributes)
            if (a.type == type && a.name == name)
                return a;
        return std::nullopt;
    }
    brelvaro::device::Bytes bytes(std::uint64_t position, std::uint64_t count) const
    {
        return device->read(position, std::ptrdiff_t(count));
    }

    std::shared_ptr<PagedDevice> device;
    FixedSerial serial;
    FixedClock clock;
    std::optional<brelvaro::ntfs::NTFSVolume> volume;
};
