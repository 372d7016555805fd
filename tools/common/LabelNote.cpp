#include "LabelNote.h"

std::optional<std::string> labelChangedWarning(const std::string& given, const std::string& kept)
{
    if (given == kept)
        return std::nullopt;
    return "Warnung: Die Bezeichnung ist länger, als das Dateisystem erlaubt, oder enthält Zeichen, die es nicht "
           "erlaubt; gespeichert wird \u201E" + kept + "\u201C";
}
