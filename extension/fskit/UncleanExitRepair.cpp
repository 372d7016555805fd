/*
 * Runs before a writable mount and repairs the volume only if the driver's own mark is still on
 * disk. A first pass reads the mark, and its absence or any error there ends the function
 * silently. Otherwise the repair runs on the same device, and its result is turned into log lines.
 * Nothing is returned: the caller goes on to mount whatever the outcome.
 */
#include "extension/fskit/UncleanExitRepair.h"

#include <string>

#include "extension/check/VolumeRepair.h"
#include "extension/device/NTFSError.h"
#include "extension/fskit/Services.h"
#include "extension/ntfs/NTFSVolume.h"

namespace brelvaro::fskit {

namespace {
constexpr const char* logPrefix = "Nicht sauber ausgehängt: ";
} // namespace

void repairAfterUncleanExit(const std::shared_ptr<device::BlockDevice>& device)
{
    // The volume object is a temporary, gone before the repair below starts on the same device.
    try {
        if (!ntfs::NTFSVolume(device).driverMarkOnDisk())
            return;
    } catch (...) {
        // Not NTFS, or no mark to be read: the load gives its own answer.
        return;
    }
    try {
        logger().info(std::string(logPrefix) + "die letzte Sitzung endete ohne sauberes Aushängen; prüfe und repariere, "
                      "was nur eine sichere Lösung hat");
        // The dirty bit is left alone because this run answers only for the driver's own session,
        // not for what Windows has noted.
        check::VolumeRepair::Result result = check::VolumeRepair(device, check::VolumeRepair::DirtyBit::leave).run();
        for (const std::string& step : result.repaired)
            logger().info(std::string(logPrefix) + "repariert: " + step);
        // Tested first, since a refusal also leaves problems in result.after and would otherwise
        // be logged as a repair that fell short.
        if (result.refused) {
            logger().error(std::string(logPrefix) + std::to_string(result.after.problems.size()) +
                           " Fehler, nicht automatisch reparierbar; nichts verändert (kelmscan check zeigt sie)");
            for (const std::string& problem : result.after.problems)
                logger().error(std::string(logPrefix) + problem);
        } else if (!result.after.problems.empty()) {
            logger().error(std::string(logPrefix) + std::to_string(result.after.problems.size()) +
                           " Fehler nach der Reparatur übrig");
        } else if (result.repaired.empty()) {
            // Logged only when nothing was repaired; after a full repair the steps listed above
            // are the whole report.
            logger().info(std::string(logPrefix) + "keine Fehler gefunden");
        }
    } catch (const device::NTFSError& error) {
        // The mount goes on as it would have; preparation gives its own answer.
        logger().error(std::string(logPrefix) + "Reparatur nicht möglich: " + error.description());
    } catch (const std::exception& error) {
        logger().error(std::string(logPrefix) + "Reparatur nicht möglich: " + error.what());
    }
}

} // namespace brelvaro::fskit
