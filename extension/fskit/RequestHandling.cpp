#include "extension/fskit/RequestHandling.h"

#include <algorithm>

#include "extension/check/CheckResult.h"
#include "extension/format/FATFormatter.h"
#include "extension/format/NTFSFormatter.h"
#include "extension/fskit/CheckReport.h"
#include "extension/fskit/FSKitDevice.h"
#include "extension/fskit/FormatRequest.h"
#include "extension/fskit/RequestFiles.h"
#include "extension/fskit/Services.h"
#include "extension/ntfs/NTFSVolume.h"

namespace brelvaro::fskit {

namespace {
void formatAs(const std::string& format, framework::FSBlockDeviceResource& resource, device::BlockDevice& device,
              const std::string& label)
{
    const std::uint64_t totalBytes = RequestFiles::mediaBytes(resource);
    const std::ptrdiff_t sectorSize = RequestFiles::sectorBytes(resource);
    // Only the exact names choose FAT; anything else, "FAT32" too, makes NTFS.
    if (format == "exfat")
        format::FATFormatter::formatExFAT(device, totalBytes, sectorSize, label, 0);
    else if (format == "fat32")
        format::FATFormatter::formatFAT32(device, totalBytes, sectorSize, label, 0);
    else
        format::NTFSFormatter::format(device, totalBytes, sectorSize, label, 0);
}
} // namespace

FormatRequestOutcome carryOutFormatRequest(const std::shared_ptr<framework::FSBlockDeviceResource>& resource)
{
    FormatRequestOutcome outcome;
    std::unique_ptr<framework::ContainerDirectory> container = RequestFiles::openContainer();
    if (!container)
        return outcome;
    std::optional<FormatRequest> request = readFormatRequest(*container, *resource);
    if (!request)
        return outcome;
    const std::string bsd = resource->bsdName();
    if (!resource->isWritable()) {
        logger().info("Formatier-Auftrag " + bsd + ": noch kein Schreibzugriff");
        outcome.state = FormatRequestOutcome::State::notWritable;
        return outcome;
    }
    // Consumed before use: a second load within the window finds nothing.
    RequestFiles::remove(*container, RequestFiles::formatRequest);

    outcome.state = FormatRequestOutcome::State::formatted;
    outcome.result = "ok";
    try {
        FSKitDevice device(resource);
        formatAs(request->format, *resource, device, request->name);
        device.sync();
    } catch (...) {
        outcome.state = FormatRequestOutcome::State::failed;
        outcome.failure = std::current_exception();
        outcome.result = "Formatieren fehlgeschlagen: " + errorDescription(outcome.failure);
    }
    logger().info("Formatier-Auftrag " + bsd + " (" + request->format + "): " + outcome.result);
    RequestFiles::writeResult(*container, RequestFiles::formatResult, outcome.result);
    return outcome;
}

bool handleFormatRequest(const std::shared_ptr<framework::FSBlockDeviceResource>& resource)
{
    FormatRequestOutcome::State state = carryOutFormatRequest(resource).state;
    return state == FormatRequestOutcome::State::none || state == FormatRequestOutcome::State::formatted;
}

void handleCheckRequest(const std::shared_ptr<framework::FSBlockDeviceResource>& resource)
{
    std::unique_ptr<framework::ContainerDirectory> container = RequestFiles::openContainer();
    if (!container || !RequestFiles::read(*container, RequestFiles::checkRequest, *resource))
        return;
    RequestFiles::remove(*container, RequestFiles::checkRequest);

    std::string text;
    try {
        ntfs::NTFSVolume volume(std::make_shared<FSKitDevice>(resource));
        text = CheckReport::resultText(volume.check(false));
    } catch (...) {
        text = CheckReport::failureText(errorDescription(std::current_exception()));
    }
    logger().info("Prüf-Auftrag " + resource->bsdName() + ": " + firstCharacters(text, 60));
    RequestFiles::writeResult(*container, RequestFiles::checkResult, text);
}

} // namespace brelvaro::fskit
