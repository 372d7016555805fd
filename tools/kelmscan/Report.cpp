/*
 * Turns the results of the check and of the repair into the text for standard output, without
 * printing anything itself. The text report and the repair report share listing() for problems,
 * notes and the summary, and add their own closing sentence. The JSON form carries the same lists
 * and counts without the German framing. repairExitStatus() reads the same repair result, so the
 * caller can print the report and then return the matching status.
 */
#include "tools/kelmscan/Report.h"

#include <nlohmann/json.hpp>

namespace brelvaro::kelmscan {

namespace {
// problemSuffix goes behind each problem but not behind the notes; it is empty when there is
// nothing to add.
std::string listing(const check::CheckResult& result, const std::string& problemSuffix)
{
    std::string text;
    const std::string limit = "(Es werden höchstens " + std::to_string(check::CheckResult::maxTexts) + " ";
    for (const std::string& problem : result.problems)
        text += "FEHLER: " + problem + problemSuffix + "\n";
    // A list of exactly maxTexts entries also gets this line, since its size alone does not tell
    // whether more were found.
    if (result.problems.size() >= check::CheckResult::maxTexts)
        text += limit + "Fehler aufgeführt.)\n";
    for (const std::string& note : result.notes)
        text += "Hinweis: " + note + "\n";
    if (result.notes.size() >= check::CheckResult::maxTexts)
        text += limit + "Hinweise aufgeführt.)\n";
    text += "Zusammenfassung: " + std::to_string(result.directories) + " Ordner, " + std::to_string(result.files) +
            " Dateien, " + std::to_string(result.usedClusters) + " belegte Cluster, " +
            std::to_string(result.unreferencedClusters) + " als belegt markierte Cluster ohne Eintrag\n";
    return text;
}
} // namespace

std::string textReport(const check::CheckResult& result)
{
    std::string text = listing(result, "");
    text += result.problems.empty() ? "Keine Fehler gefunden.\n"
                                    : std::string("Es wurden Fehler gefunden; nichts wurde verändert.\n");
    return text;
}

std::string jsonReport(const check::CheckResult& result)
{
    // The ordered variant keeps the keys in the order they are set here; the plain json type would
    // sort them by name.
    nlohmann::ordered_json json;
    json["problems"] = result.problems;
    json["notes"] = result.notes;
    json["files"] = result.files;
    json["directories"] = result.directories;
    json["usedClusters"] = result.usedClusters;
    json["unreferencedClusters"] = result.unreferencedClusters;
    // Texts are UTF-8 by construction; replace rather than fail if one is not.
    return json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string repairReport(const check::VolumeRepair::Result& result)
{
    std::string text;
    for (const std::string& step : result.repaired)
        text += "REPARIERT: " + step + "\n";
    text += listing(result.after, result.refused ? " (nicht automatisch reparierbar)" : "");
    // A refusal is tested first, so it gets its own sentence even though problems are left.
    // Success is reported only once no problems remain.
    if (result.refused)
        text += "Es gibt Fehler, die nicht automatisch reparierbar sind; nichts wurde verändert.\n";
    else if (!result.after.problems.empty())
        text += "Es sind Fehler geblieben.\n";
    else if (result.changed)
        text += "Reparatur abgeschlossen; keine Fehler mehr.\n";
    else
        text += "Keine Fehler gefunden; nichts wurde verändert.\n";
    return text;
}

int repairExitStatus(const check::VolumeRepair::Result& result)
{
    // Problems that are left outweigh a change: a repair that fixed two faults and left one gives
    // 4, not 1.
    if (!result.after.problems.empty())
        return 4;
    return result.changed ? 1 : 0;
}

} // namespace brelvaro::kelmscan
