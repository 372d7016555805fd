#pragma once
// The files the driver and the disk manager exchange in the shared
// container, and the rules every request shares: it names the device by its
// exact name and is younger than 90 seconds. Requests are read, removed and
// answered only through one ContainerDirectory, held from the first read to
// the result; refusals are logged.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fskit/ContainerDirectory.h"
#include "platform/fskit/FSResource.h"
#include "platform/fskit/PropertyList.h"

namespace brelvaro::fskit {

namespace RequestFiles {
constexpr std::string_view formatRequest = "format-auftrag.plist";
constexpr std::string_view formatResult = "format-ergebnis.txt";
constexpr std::string_view checkRequest = "pruef-auftrag.plist";
constexpr std::string_view checkResult = "pruef-ergebnis.txt";
// While it lies there, the disk manager routes NTFS devices to the driver.
constexpr std::string_view marker = "treiber-aktiv";

// How long after its "zeit" a request stays valid.
constexpr double validSeconds = 90;

// The shared container, opened; none when there is none or when the user
// named the driver for the device himself (no request is then seen).
std::unique_ptr<framework::ContainerDirectory> openContainer();
// Whether the marker lies in the container as only the disk manager can leave it.
bool markerPresent(const framework::ContainerDirectory& container);

// The request's dictionary when the file holds one for this device within
// its window; none otherwise, the file left as it is.
std::optional<framework::PropertyDictionary> read(const framework::ContainerDirectory& container, std::string_view file,
                                       const framework::FSBlockDeviceResource& resource);
// Failures are ignored: the request then simply stays.
void remove(const framework::ContainerDirectory& container, std::string_view file);
// Replaces the result as a whole, UTF-8 text; failures are ignored.
void writeResult(const framework::ContainerDirectory& container, std::string_view file, std::string_view text);

// A text value, or none when the key is missing or holds something else.
std::optional<std::string> text(const framework::PropertyDictionary& dictionary, const std::string& key);
// A number as a real; missing or not a number counts as 0.
double real(const framework::PropertyDictionary& dictionary, const std::string& key);
// A number as an unsigned 64-bit value; missing or not a number counts as 0.
std::uint64_t unsigned64(const framework::PropertyDictionary& dictionary, const std::string& key);

// Block size × block count; the largest value when that does not fit.
std::uint64_t mediaBytes(const framework::FSBlockDeviceResource& resource);
// The sector size a format gives the new volume: the block size, at least 512.
std::ptrdiff_t sectorBytes(const framework::FSBlockDeviceResource& resource);
} // namespace RequestFiles

} // namespace brelvaro::fskit
