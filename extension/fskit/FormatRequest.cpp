#include "extension/fskit/FormatRequest.h"

#include "extension/fskit/RequestFiles.h"

namespace brelvaro::fskit {

std::optional<FormatRequest> readFormatRequest(const framework::ContainerDirectory& container,
                                               const framework::FSBlockDeviceResource& resource)
{
    std::optional<framework::PropertyDictionary> request = RequestFiles::read(container, RequestFiles::formatRequest, resource);
    if (!request)
        return std::nullopt;
    // A size that differs means the request was made for another medium under the same name.
    if (RequestFiles::unsigned64(*request, "bytes") != RequestFiles::mediaBytes(resource))
        return std::nullopt;
    return FormatRequest{RequestFiles::text(*request, "name").value_or(""),
                         RequestFiles::text(*request, "format").value_or("ntfs"),
                         container.path() / RequestFiles::formatRequest};
}

std::optional<FormatRequest> readFormatRequest(const framework::FSBlockDeviceResource& resource)
{
    std::unique_ptr<framework::ContainerDirectory> container = RequestFiles::openContainer();
    if (!container)
        return std::nullopt;
    return readFormatRequest(*container, resource);
}

} // namespace brelvaro::fskit
