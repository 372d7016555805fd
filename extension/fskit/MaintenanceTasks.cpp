#include "extension/fskit/MaintenanceTasks.h"

#include <algorithm>
#include <cerrno>

#include "extension/check/VolumeCheck.h"
#include "extension/format/NTFSFormatter.h"
#include "extension/fskit/CheckReport.h"
#include "extension/fskit/ErrorToFS.h"
#include "extension/fskit/FSKitDevice.h"
#include "extension/fskit/RequestFiles.h"
#include "extension/fskit/RequestHandling.h"
#include "extension/fskit/Services.h"
#include "platform/fskit/Dispatch.h"
#include "platform/fskit/FSError.h"

namespace brelvaro::fskit {

namespace {
constexpr std::int64_t totalUnits = 100;
constexpr int checkPasses = 4;

// The element after the first "-v"; empty when there is none.
std::string labelOption(const framework::FSTaskOptions& options)
{
    auto flag = std::find(options.begin(), options.end(), "-v");
    if (flag == options.end() || flag + 1 == options.end())
        return {};
    return *(flag + 1);
}

void runFormat(framework::FSTask& task, framework::FSProgress& progress, const std::shared_ptr<framework::FSBlockDeviceResource>& resource,
               const std::string& label)
{
    try {
        FSKitDevice device(resource);
        format::NTFSFormatter::format(device, RequestFiles::mediaBytes(*resource), RequestFiles::sectorBytes(*resource),
                                      label, 0);
        device.sync();
    } catch (...) {
        std::exception_ptr error = std::current_exception();
        const std::string description = errorDescription(error);
        logger().error("Formatieren fehlgeschlagen: " + description);
        task.logMessage("Formatieren fehlgeschlagen: " + description);
        task.didComplete(errorToFS(error, "format"));
        return;
    }
    progress.setCompletedUnitCount(totalUnits);
    task.logMessage("Formatiert als NTFS: " + format::NTFSFormatter::cleanLabel(label));
    logger().info("Formatiert: " + resource->bsdName());
    task.didComplete(nullptr);
}

void runCheck(framework::FSTask& task, framework::FSProgress& progress, const std::shared_ptr<framework::FSBlockDeviceResource>& resource,
              CheckTaskRequests requests)
{
    // A request can only be carried out on a writable device; on any other
    // the check below runs instead of reporting success for nothing done.
    if (requests == CheckTaskRequests::carriedOut && resource->isWritable()) {
        FormatRequestOutcome outcome = carryOutFormatRequest(resource);
        if (outcome.state == FormatRequestOutcome::State::formatted) {
            progress.setCompletedUnitCount(totalUnits);
            task.didComplete(nullptr);
            return;
        }
        if (outcome.state == FormatRequestOutcome::State::failed) {
            task.logMessage(outcome.result);
            task.didComplete(errorToFS(outcome.failure, "format"));
            return;
        }
    }
    check::CheckResult result;
    try {
        ntfs::NTFSVolume volume(std::make_shared<FSKitDevice>(resource));
        // Each pass a quarter; 100 only once the result is there.
        auto tell = [&progress](check::VolumeCheck::Pass pass, int percent) {
            std::int64_t done = (std::int64_t(pass) - 1) * totalUnits / checkPasses + percent / checkPasses;
            progress.setCompletedUnitCount(std::min<std::int64_t>(done, totalUnits - 1));
        };
        result = check::VolumeCheck(volume, false, tell).run();
    } catch (...) {
        std::exception_ptr error = std::current_exception();
        task.logMessage("Prüfung fehlgeschlagen: " + errorDescription(error));
        task.didComplete(errorToFS(error, "check"));
        return;
    }
    progress.setCompletedUnitCount(totalUnits);
    task.logMessage(CheckReport::summary(result));
    if (result.problems.empty()) {
        task.logMessage("Keine Fehler gefunden.");
        task.didComplete(nullptr);
        return;
    }
    const std::size_t shown = std::min(result.problems.size(), CheckReport::shownProblems);
    for (std::size_t index = 0; index < shown; ++index)
        task.logMessage(result.problems[index]);
    task.logMessage(std::to_string(result.problems.size()) + " Fehler gefunden (nichts verändert).");
    task.didComplete(framework::fsErrorForPOSIXError(EIO));
}
} // namespace

std::shared_ptr<framework::FSProgress> startFormatTask(std::shared_ptr<framework::FSTask> task, const framework::FSTaskOptions& options,
                                            std::shared_ptr<framework::FSBlockDeviceResource> resource)
{
    if (!resource)
        throw framework::FSPOSIXError(ENXIO);
    auto progress = std::make_shared<framework::FSProgress>(totalUnits);
    framework::dispatchGlobalAsync([task, progress, resource, label = labelOption(options)] {
        runFormat(*task, *progress, resource, label);
    });
    return progress;
}

std::shared_ptr<framework::FSProgress> startCheckTask(std::shared_ptr<framework::FSTask> task, const framework::FSTaskOptions&,
                                           std::shared_ptr<framework::FSBlockDeviceResource> resource,
                                           CheckTaskRequests requests)
{
    if (!resource)
        throw framework::FSPOSIXError(ENXIO);
    auto progress = std::make_shared<framework::FSProgress>(totalUnits);
    framework::dispatchGlobalAsync([task, progress, resource, requests] { runCheck(*task, *progress, resource, requests); });
    return progress;
}

} // namespace brelvaro::fskit
