/*
 * Renders a finished CheckResult as German text or as JSON. Both functions only build and return a
 * string; the caller prints it.
 */
#include "Report.h"

#include <nlohmann/json.hpp>

std::string textReport(const CheckResult& result)
{
    std::string text;
    const std::string limit = "(Es werden höchstens " + std::to_string(CheckResult::maxTexts) + " ";
    for (const std::string& problem : result.problems)
        text += "FEHLER: " + problem + "\n";
    // A full list looks the same whether or not more was found, so the notice also appears at
    // exactly maxTexts entries.
    if (result.problems.size() >= CheckResult::maxTexts)
        text += limit + "Fehler aufgeführt.)\n";
    for (const std::string& note : result.notes)
        text += "Hinweis: " + note + "\n";
    if (result.notes.size() >= CheckResult::maxTexts)
        text += limit + "Hinweise aufgeführt.)\n";
    text += "Zusammenfassung: " + std::to_string(result.directories) + " Ordner, " + std::to_string(result.files) +
            " Dateien, " + std::to_string(result.usedClusters) + " belegte Cluster, " +
            std::to_string(result.unreferencedClusters) + " als belegt markierte Cluster ohne Eintrag\n";
    // Problems alone decide the verdict; notes leave it at "Keine Fehler gefunden."
    text += result.problems.empty() ? "Keine Fehler gefunden.\n"
                                    : std::string("Es wurden Fehler gefunden; nichts wurde verändert.\n");
    return text;
}

std::string jsonReport(const CheckResult& result)
{
    // The ordered variant keeps the keys in the order assigned here, where plain nlohmann::json
    // would sort them by name.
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
