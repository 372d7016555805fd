/*
 * Finds the format request meant for the given device and fills in its defaults.
 * RequestFiles::read has by then matched the device name and the age; the media size is compared
 * here.
 */
#include "fskit/FormatRequest.h"

#include "fskit/RequestFiles.h"
#include "fskit/Services.h"

std::optional<FormatRequest> readFormatRequest(const FSBlockDeviceResource& resource)
{
    std::optional<std::filesystem::path> container = sharedContainer();
    if (!container)
        return std::nullopt;
    std::optional<PropertyDictionary> request = RequestFiles::read(*container, RequestFiles::formatRequest, resource);
    if (!request)
        return std::nullopt;
    // A size that differs means the request was made for another medium under the same name.
    if (RequestFiles::unsigned64(*request, "bytes") != RequestFiles::mediaBytes(resource))
        return std::nullopt;
    // A missing label becomes empty, a missing format "ntfs"; neither makes the request invalid.
    return FormatRequest{RequestFiles::text(*request, "name").value_or(""),
                         RequestFiles::text(*request, "format").value_or("ntfs"),
                         *container / RequestFiles::formatRequest};
}
