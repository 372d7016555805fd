/*
 * Carries out a waiting format or check request on one block device and leaves the outcome as text
 * in the shared container. Both handlers keep the same order: read the request, remove its file,
 * do the work, log the outcome, then write the result file. Exceptions thrown by the device work
 * become the result text instead of reaching the caller. Only the format handler also returns its
 * outcome; a check reports through the log and the result file alone.
 */
#include "fskit/RequestHandling.h"

#include <algorithm>

#include "check/CheckResult.h"
#include "fskit/CheckReport.h"
#include "fskit/FSKitDevice.h"
#include "fskit/FormatRequest.h"
#include "fskit/RequestFiles.h"
#include "fskit/Services.h"
#include "format/FATFormatter.h"
#include "format/NTFSFormatter.h"
#include "ntfs/NTFSVolume.h"

namespace {
constexpr std::uint64_t minimumSectorBytes = 512;

void formatAs(const std::string& format, FSBlockDeviceResource& resource, BlockDevice& device,
              const std::string& label)
{
    const std::uint64_t totalBytes = RequestFiles::mediaBytes(resource);
    // A device reporting blocks below 512 bytes is formatted with 512-byte sectors; a block size
    // of 4096 is kept.
    const auto sectorSize = std::ptrdiff_t(std::max(resource.blockSize(), minimumSectorBytes));
    // Only the exact names choose FAT; anything else, "FAT32" too, makes NTFS.
    if (format == "exfat")
        FATFormatter::formatExFAT(device, totalBytes, sectorSize, label, 0);
    else if (format == "fat32")
        FATFormatter::formatFAT32(device, totalBytes, sectorSize, label, 0);
    else
        NTFSFormatter::format(device, totalBytes, sectorSize, label, 0);
}
} // namespace

bool handleFormatRequest(const std::shared_ptr<FSBlockDeviceResource>& resource)
{
    std::optional<FormatRequest> request = readFormatRequest(*resource);
    if (!request)
        return true;
    const std::string bsd = resource->bsdName();
    if (!resource->isWritable()) {
        // The request file is still in place here, so a later load with write access can carry it
        // out while it is valid.
        logger().info("Formatier-Auftrag " + bsd + ": noch kein Schreibzugriff");
        return false;
    }
    const std::filesystem::path container = request->file.parent_path();
    // Consumed before use: a second load within the window finds nothing.
    RequestFiles::remove(container, request->file.filename().string());

    // The text doubles as the success flag: it stays "ok" only when formatting and the sync both
    // finish without throwing.
    std::string result = "ok";
    try {
        FSKitDevice device(resource);
        formatAs(request->format, *resource, device, request->name);
        device.sync();
    } catch (...) {
        result = "Formatieren fehlgeschlagen: " + errorDescription(std::current_exception());
    }
    logger().info("Formatier-Auftrag " + bsd + " (" + request->format + "): " + result);
    RequestFiles::writeResult(container, RequestFiles::formatResult, result);
    return result == "ok";
}

void handleCheckRequest(const std::shared_ptr<FSBlockDeviceResource>& resource)
{
    std::optional<std::filesystem::path> container = sharedContainer();
    if (!container || !RequestFiles::read(*container, RequestFiles::checkRequest, *resource))
        return;
    RequestFiles::remove(*container, RequestFiles::checkRequest);

    std::string text;
    try {
        // Opened inside the try block, so a volume that cannot even be opened still gets a failure
        // text.
        NTFSVolume volume(std::make_shared<FSKitDevice>(resource));
        text = CheckReport::resultText(volume.check(false));
    } catch (...) {
        text = CheckReport::failureText(errorDescription(std::current_exception()));
    }
    logger().info("Prüf-Auftrag " + resource->bsdName() + ": " + firstCharacters(text, 60));
    RequestFiles::writeResult(*container, RequestFiles::checkResult, text);
}
