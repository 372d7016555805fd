#include "extension/fskit/RequestFiles.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "extension/fskit/Services.h"

namespace brelvaro::fskit {

namespace RequestFiles {
namespace {
// Requests are a few hundred bytes; anything much larger is not one.
constexpr std::size_t maxRequestBytes = 64 * 1024;
} // namespace

std::unique_ptr<framework::ContainerDirectory> openContainer()
{
    if (driverChoice() == DriverChoice::byUser)
        return nullptr;
    std::optional<std::filesystem::path> container = sharedContainer();
    if (!container)
        return nullptr;
    return std::make_unique<framework::ContainerDirectory>(*container);
}

bool markerPresent(const framework::ContainerDirectory& container)
{
    framework::ContainerDirectory::Read found = container.inspect(marker);
    if (found.status == framework::ContainerDirectory::Read::Status::refused)
        logger().error("Markierung ignoriert: " + found.reason);
    return found.status == framework::ContainerDirectory::Read::Status::read;
}

std::optional<framework::PropertyDictionary> read(const framework::ContainerDirectory& container, std::string_view file,
                                       const framework::FSBlockDeviceResource& resource)
{
    framework::ContainerDirectory::Read found = container.read(file, maxRequestBytes);
    if (found.status == framework::ContainerDirectory::Read::Status::refused)
        logger().error("Auftrag ignoriert: " + found.reason);
    if (found.status != framework::ContainerDirectory::Read::Status::read)
        return std::nullopt;

    std::optional<framework::PropertyDictionary> dictionary = framework::propertyListDictionary(
        std::span(reinterpret_cast<const std::uint8_t*>(found.bytes.data()), found.bytes.size()));
    if (!dictionary)
        return std::nullopt;
    std::optional<std::string> bsd = text(*dictionary, "bsd");
    if (!bsd || *bsd != resource.bsdName())
        return std::nullopt;
    double age = device::unixSeconds(driverClock().now()) - real(*dictionary, "zeit");
    if (!(age >= 0 && age < validSeconds))
        return std::nullopt;
    return dictionary;
}

void remove(const framework::ContainerDirectory& container, std::string_view file) { container.remove(file); }

void writeResult(const framework::ContainerDirectory& container, std::string_view file, std::string_view text)
{
    container.replace(file, text);
}

std::optional<std::string> text(const framework::PropertyDictionary& dictionary, const std::string& key)
{
    auto found = dictionary.find(key);
    if (found == dictionary.end())
        return std::nullopt;
    if (const std::string* value = std::get_if<std::string>(&found->second))
        return *value;
    return std::nullopt;
}

double real(const framework::PropertyDictionary& dictionary, const std::string& key)
{
    auto found = dictionary.find(key);
    if (found == dictionary.end())
        return 0;
    if (const double* value = std::get_if<double>(&found->second))
        return *value;
    if (const std::uint64_t* value = std::get_if<std::uint64_t>(&found->second))
        return double(*value);
    return 0;
}

std::uint64_t unsigned64(const framework::PropertyDictionary& dictionary, const std::string& key)
{
    auto found = dictionary.find(key);
    if (found == dictionary.end())
        return 0;
    if (const std::uint64_t* value = std::get_if<std::uint64_t>(&found->second))
        return *value;
    if (const double* value = std::get_if<double>(&found->second))
        // 2^64 itself does not fit; NaN fails the comparison.
        return *value >= 0 && *value < 18446744073709551616.0 ? std::uint64_t(*value) : 0;
    return 0;
}

std::uint64_t mediaBytes(const framework::FSBlockDeviceResource& resource)
{
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(resource.blockSize(), resource.blockCount(), &bytes))
        return UINT64_MAX;
    return bytes;
}

std::ptrdiff_t sectorBytes(const framework::FSBlockDeviceResource& resource)
{
    return std::ptrdiff_t(std::max<std::uint64_t>(resource.blockSize(), 512));
}
} // namespace RequestFiles

} // namespace brelvaro::fskit
