// The text report of kelmscan, byte for byte.
#include <gtest/gtest.h>

#include "tools/kelmscan/Report.h"
using namespace brelvaro::check;
using namespace brelvaro::kelmscan;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
// Fills CheckResult values by hand and compares what textReport makes of them with literal German
// text, so no image and no NTFS tools are needed. The order is part of the expectation: problems,
// notes, the summary line, and the verdict last. Fields a test leaves unset show their defaults,
// such as the 0 unreferenced clusters here.
TEST(KelmscanReport, CleanVolume)
{
    CheckResult result;
    result.files = 13;
    result.directories = 2;
    result.usedClusters = 625;
    EXPECT_EQ(textReport(result),
              "Zusammenfassung: 2 Ordner, 13 Dateien, 625 belegte Cluster, 0 als belegt markierte Cluster ohne "
              "Eintrag\nKeine Fehler gefunden.\n");
}

TEST(KelmscanReport, ProblemsThenNotesThenSummary)
{
    CheckResult result;
    result.problems = {"Cluster 5000 doppelt belegt (Eintrag 40)", "/x: zeigt auf freien MFT-Eintrag 77"};
    result.notes = {"/y: Größe im Ordner 100, in der Datei 120"};
    result.files = 3;
    result.directories = 1;
    result.usedClusters = 10;
    result.unreferencedClusters = 2;
    EXPECT_EQ(textReport(result), "FEHLER: Cluster 5000 doppelt belegt (Eintrag 40)\n"
                                  "FEHLER: /x: zeigt auf freien MFT-Eintrag 77\n"
                                  "Hinweis: /y: Größe im Ordner 100, in der Datei 120\n"
                                  "Zusammenfassung: 1 Ordner, 3 Dateien, 10 belegte Cluster, 2 als belegt markierte "
                                  "Cluster ohne Eintrag\n"
                                  "Es wurden Fehler gefunden; nichts wurde verändert.\n");
}

TEST(KelmscanReport, FullListsSayTheyAreCut)
{
    CheckResult result;
    // Exactly maxTexts entries are enough for the notice: a full list is reported as cut even if
    // nothing was dropped.
    result.problems.assign(CheckResult::maxTexts, "p");
    result.notes.assign(CheckResult::maxTexts, "n");
    std::string text = textReport(result);
    // The searched text spans the last problem, the notice and the first note, which pins the
    // notice to its place between the two lists.
    EXPECT_NE(text.find("FEHLER: p\n(Es werden höchstens 200 Fehler aufgeführt.)\nHinweis: n\n"), std::string::npos);
    EXPECT_NE(text.find("Hinweis: n\n(Es werden höchstens 200 Hinweise aufgeführt.)\nZusammenfassung: "),
              std::string::npos);
}
} // namespace
