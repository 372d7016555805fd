#pragma once
// The forms of a check's outcome on standard output: the German text
// report and one JSON object; and the text report of a repair.
#include <string>

#include "extension/check/CheckResult.h"
#include "extension/check/VolumeRepair.h"

namespace brelvaro::kelmscan {

// Each problem on a line starting with "FEHLER: ", each note with
// "Hinweis: ", then the summary.
std::string textReport(const check::CheckResult& result);
std::string jsonReport(const check::CheckResult& result);
// Each step done on a line starting with "REPARIERT: ", then what is left
// as textReport() gives it, problems without a safe answer marked so.
std::string repairReport(const check::VolumeRepair::Result& result);
// The exit status of fsck(8) for the repair: 0 nothing to do, 1 repaired, 4 problems left.
int repairExitStatus(const check::VolumeRepair::Result& result);

} // namespace brelvaro::kelmscan
