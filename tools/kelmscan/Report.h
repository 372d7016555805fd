#pragma once
// The two forms of a check's outcome on standard output: the German text
// report and one JSON object.
#include <string>

#include "check/CheckResult.h"

// Each problem on a line starting with "FEHLER: ", each note with
// "Hinweis: ", then the summary.
std::string textReport(const CheckResult& result);
std::string jsonReport(const CheckResult& result);
