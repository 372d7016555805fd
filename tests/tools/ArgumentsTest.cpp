/*
 * Checks the command-line parser with tables: a row holds the words as typed and either the fields
 * they must parse to or the exact German message of the UsageError they must raise. A loop per
 * table feeds the rows to parseArguments, or to parseBatchLine for batch lines, where the image is
 * not typed. No image is opened, so words such as img are plain operands. Messages are compared in
 * full, so rewording one in the parser means changing its row too.
 */
#include <gtest/gtest.h>

#include "tools/brelvaro-ntfs/Arguments.h"
#include "tools/brelvaro-ntfs/UsageError.h"

using namespace brelvaro::ntfscli;

namespace {
// Rows fill these members by position, so a new field belongs at the end with a default value; put
// in the middle, it would shift the values of the existing rows. Rows that stop early expect
// recursive and symbolic to be false.
struct Accepted {
    std::vector<std::string> words;
    std::string command;
    std::vector<std::string> operands;
    bool longFormat, all, json;
    std::optional<std::string> streamName;
    std::optional<int> partition;
    bool recursive = false;
    bool symbolic = false;
};

// The rows place options before the command, between operands and after them. They also fix the
// spelling rules: -la sets two flags, --partition 2 and --partition=1 are equal forms, only the
// first equals sign splits (--stream=a=b gives a=b), and after -- a word such as -f is an operand.
const Accepted accepted[] = {
    {{"info", "img"}, "info", {"img"}, false, false, false, {}, {}},
    {{"ls", "img", "/a", "-la", "--json"}, "ls", {"img", "/a"}, true, true, true, {}, {}},
    {{"ls", "-a", "img", "-l"}, "ls", {"img"}, true, true, false, {}, {}},
    {{"--partition", "2", "ls", "disk"}, "ls", {"disk"}, false, false, false, {}, 2},
    {{"stat", "disk", "/x", "--partition=1", "--json"}, "stat", {"disk", "/x"}, false, false, true, {}, 1},
    {{"cat", "img", "/f", "--stream", "farbe"}, "cat", {"img", "/f"}, false, false, false, "farbe", {}},
    {{"cat", "img", "/f", "--stream=a=b"}, "cat", {"img", "/f"}, false, false, false, "a=b", {}},
    {{"cat", "img", "--", "-f"}, "cat", {"img", "-f"}, false, false, false, {}, {}},
    {{"export", "img", "/", "out"}, "export", {"img", "/", "out"}, false, false, false, {}, {}},
    {{"mkdir", "img", "/neu"}, "mkdir", {"img", "/neu"}, false, false, false, {}, {}},
    {{"touch", "--partition", "3", "disk", "/neu"}, "touch", {"disk", "/neu"}, false, false, false, {}, 3},
    {{"rm", "-r", "img", "/alt"}, "rm", {"img", "/alt"}, false, false, false, {}, {}, true},
    {{"mv", "img", "/a", "--", "-b"}, "mv", {"img", "/a", "-b"}, false, false, false, {}, {}},
    {{"batch", "img", "--partition=1"}, "batch", {"img"}, false, false, false, {}, 1},
    {{"ln", "-s", "img", "../ziel", "/name"}, "ln", {"img", "../ziel", "/name"}, false, false, false, {}, {}, false, true},
    {{"ln", "img", "/a", "/b"}, "ln", {"img", "/a", "/b"}, false, false, false, {}, {}},
};

TEST(ArgumentsTest, AcceptsEachCommandWithItsOptions)
{
    for (const Accepted& c : accepted) {
        // The first and last word name the failing row. Both calls need a non-empty list, which
        // each row of this table has.
        SCOPED_TRACE(c.words.front() + " " + c.words.back());
        Arguments parsed = parseArguments(c.words);
        EXPECT_EQ(parsed.command, c.command);
        EXPECT_EQ(parsed.operands, c.operands);
        EXPECT_EQ(parsed.longFormat, c.longFormat);
        EXPECT_EQ(parsed.all, c.all);
        EXPECT_EQ(parsed.json, c.json);
        EXPECT_EQ(parsed.streamName, c.streamName);
        EXPECT_EQ(parsed.partition, c.partition);
        EXPECT_EQ(parsed.recursive, c.recursive);
        EXPECT_EQ(parsed.symbolic, c.symbolic);
        EXPECT_FALSE(parsed.help);
    }
}

TEST(ArgumentsTest, HelpStopsParsing)
{
    // Without --help this line would be refused twice over, for the unknown -x and for the absent
    // image. Seeing the option ends the checks, and -h does not even need a command.
    EXPECT_TRUE(parseArguments({"ls", "--help", "-x"}).help);
    EXPECT_TRUE(parseArguments({"-h"}).help);
}

// Shared by the other tables of refusals further down, for whole command lines as well as for
// batch lines.
struct Refused {
    std::vector<std::string> words;
    const char* message;
};

// Some rows show where the line between two messages runs. An option that needs a value takes the
// next word even if it starts with a dash, so --partition -1 is a bad number, while --partition at
// the end lacks its value. An empty --stream= is reported as an empty name, not as a missing one.
// Partition numbers start at 1 and must be digits to the end, so 0 and 1x are refused. In -lx the
// l passes and the x is reported as -x.
const Refused refused[] = {
    {{}, "kein Befehl angegeben"},
    {{"mount", "img"}, "unbekannter Befehl \u201Emount\u201C"},
    {{"ls"}, "\u201Els\u201C: zu wenige Argumente"},
    {{"cat", "img"}, "\u201Ecat\u201C: zu wenige Argumente"},
    {{"info", "img", "/x"}, "\u201Einfo\u201C: zu viele Argumente"},
    {{"export", "img", "/", "out", "more"}, "\u201Eexport\u201C: zu viele Argumente"},
    {{"cat", "img", "/f", "-l"}, "Option \u201E-l\u201C passt nicht zu \u201Ecat\u201C"},
    {{"info", "img", "--stream", "s"}, "Option \u201E--stream\u201C passt nicht zu \u201Einfo\u201C"},
    {{"streams", "img", "/f", "--json"}, "Option \u201E--json\u201C passt nicht zu \u201Estreams\u201C"},
    {{"ls", "img", "-lx"}, "unbekannte Option \u201E-x\u201C"},
    {{"ls", "img", "--long"}, "unbekannte Option \u201E--long\u201C"},
    {{"ls", "img", "--partition", "0"}, "ungültige Partitionsnummer \u201E0\u201C"},
    {{"ls", "img", "--partition=1x"}, "ungültige Partitionsnummer \u201E1x\u201C"},
    {{"ls", "img", "--partition", "-1"}, "ungültige Partitionsnummer \u201E-1\u201C"},
    {{"ls", "img", "--partition"}, "Option \u201E--partition\u201C braucht einen Wert"},
    {{"cat", "img", "/f", "--stream"}, "Option \u201E--stream\u201C braucht einen Wert"},
    {{"cat", "img", "/f", "--stream="}, "leerer Name bei \u201E--stream\u201C"},
    {{"mkdir", "img"}, "\u201Emkdir\u201C: zu wenige Argumente"},
    {{"mv", "img", "/a"}, "\u201Emv\u201C: zu wenige Argumente"},
    {{"rm", "img", "/a", "/b"}, "\u201Erm\u201C: zu viele Argumente"},
    {{"batch", "img", "zeilen.txt"}, "\u201Ebatch\u201C: zu viele Argumente"},
    {{"mkdir", "img", "/a", "-r"}, "Option \u201E-r\u201C passt nicht zu \u201Emkdir\u201C"},
    {{"ls", "img", "-r"}, "Option \u201E-r\u201C passt nicht zu \u201Els\u201C"},
    {{"mv", "img", "/a", "/b", "-s"}, "Option \u201E-s\u201C passt nicht zu \u201Emv\u201C"},
};

TEST(ArgumentsTest, RefusesWhatNoCommandTakes)
{
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.message);
        // The failure line is reached only when nothing was thrown. An exception of another type
        // passes this handler, and GoogleTest then reports it as a failure of the test.
        try {
            parseArguments(c.words);
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& error) {
            // STREQ compares the characters; EXPECT_EQ on two char pointers would compare
            // addresses.
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST(ArgumentsTest, ABatchLineLeavesThePlaceOfTheImageEmpty)
{
    Arguments removal = parseBatchLine({"rm", "/alt", "-r"});
    EXPECT_EQ(removal.command, "rm");
    // The empty string stands where the image would be, so a path has the same index in a batch
    // line as on the command line, here operands[1].
    EXPECT_EQ(removal.operands, (std::vector<std::string>{"", "/alt"}));
    EXPECT_TRUE(removal.recursive);
    Arguments listing = parseBatchLine({"ls", "-l"});
    // ls needs nothing but the image, so the placeholder alone satisfies it and the listing is
    // that of the root.
    EXPECT_EQ(listing.operands, std::vector<std::string>{""});
    EXPECT_TRUE(listing.longFormat);
}

TEST(ArgumentsTest, WhatABatchLineMustNotHold)
{
    // The counts include the empty place of the image: mkdir alone has one operand and lacks its
    // path, while touch /a /b has three and is one over. The partition option is refused in both
    // spellings, and --help is an error here instead of ending the parse.
    const Refused lines[] = {
        {{}, "kein Befehl angegeben"},
        {{"batch"}, "\u201Ebatch\u201C ist in \u201Ebatch\u201C nicht erlaubt"},
        {{"export", "/", "aus"}, "\u201Eexport\u201C ist in \u201Ebatch\u201C nicht erlaubt"},
        {{"ls", "--partition", "1"}, "Option \u201E--partition\u201C ist in \u201Ebatch\u201C nicht erlaubt"},
        {{"ls", "--partition=1"}, "Option \u201E--partition\u201C ist in \u201Ebatch\u201C nicht erlaubt"},
        {{"ls", "--help"}, "Option \u201E--help\u201C ist in \u201Ebatch\u201C nicht erlaubt"},
        {{"mkdir"}, "\u201Emkdir\u201C: zu wenige Argumente"},
        {{"mv", "/a"}, "\u201Emv\u201C: zu wenige Argumente"},
        {{"touch", "/a", "/b"}, "\u201Etouch\u201C: zu viele Argumente"},
    };
    for (const Refused& c : lines) {
        SCOPED_TRACE(c.message);
        try {
            parseBatchLine(c.words);
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}
} // namespace

namespace {
// The three times stand in the order created, modified, accessed, whatever order the options are
// typed in. A row without a size expects the parser to leave it at 0.
struct DataLine {
    std::vector<std::string> words;
    std::vector<std::string> operands;
    std::optional<std::string> from;
    std::optional<double> created, modified, accessed;
    std::uint64_t size = 0;
};

TEST(ArgumentsTest, TheDataCommandsTakeTheirSourcesSizesAndTimes)
{
    // The size stays in the operands as text and is also parsed into a number;
    // 18446744073709551615 is 2^64 - 1, the largest that fits. Times may carry a sign and may lack
    // the digits on one side of the point, so .5 is 0.5 and 7. is 7. The fractions used are exact
    // in binary, which lets the doubles be compared with ==. A lone - is accepted as the value of
    // --from.
    const DataLine lines[] = {
        {{"put", "img", "/a"}, {"img", "/a"}, {}, {}, {}, {}},
        {{"put", "img", "/a", "--from", "h.txt"}, {"img", "/a"}, "h.txt", {}, {}, {}},
        {{"put", "--from=-", "img", "/a"}, {"img", "/a"}, "-", {}, {}, {}},
        {{"import", "img", "quelle"}, {"img", "quelle"}, {}, {}, {}, {}},
        {{"import", "img", "quelle", "/ziel"}, {"img", "quelle", "/ziel"}, {}, {}, {}, {}},
        {{"truncate", "img", "/a", "18446744073709551615"}, {"img", "/a", "18446744073709551615"}, {}, {}, {}, {},
         UINT64_MAX},
        {{"truncate", "img", "/a", "0"}, {"img", "/a", "0"}, {}, {}, {}, {}, 0},
        {{"setstream", "img", "/a", "farbe", "--from", "f"}, {"img", "/a", "farbe"}, "f", {}, {}, {}},
        {{"rmstream", "img", "/a", "farbe"}, {"img", "/a", "farbe"}, {}, {}, {}, {}},
        {{"settime", "img", "/a", "--modified", "1700000000.25"}, {"img", "/a"}, {}, {}, 1700000000.25, {}},
        {{"settime", "img", "/a", "--created=-0.5", "--accessed", "+12"}, {"img", "/a"}, {}, -0.5, {}, 12.0},
        {{"settime", "img", "/", "--accessed", ".5", "--modified", "7.", "--created", "-11644473600"},
         {"img", "/"}, {}, -11644473600.0, 7.0, 0.5},
    };
    for (const DataLine& c : lines) {
        SCOPED_TRACE(c.words.front() + " " + c.words.back());
        Arguments parsed = parseArguments(c.words);
        EXPECT_EQ(parsed.operands, c.operands);
        EXPECT_EQ(parsed.from, c.from);
        EXPECT_EQ(parsed.created, c.created);
        EXPECT_EQ(parsed.modified, c.modified);
        EXPECT_EQ(parsed.accessed, c.accessed);
        EXPECT_EQ(parsed.size, c.size);
        // Each command in this table alters the image, so each must be classed as writing.
        EXPECT_TRUE(isWriteCommand(parsed.command));
    }
}

TEST(ArgumentsTest, RefusesMalformedSourcesSizesAndTimes)
{
    // The limits are tried just past their edge. 18446744073709551616 is 2^64. -11644473600 is the
    // start of 1601, where NTFS time begins, so half a second earlier has no value. 1833029933771
    // plus 11644473600 is 1844674407371 seconds, or 18446744073710000000 units of 100 ns, which is
    // more than 2^64 - 1. Exponents and nan are refused although common number parsers take them.
    // The -- before -1 lets it arrive as an operand.
    const Refused refusedLines[] = {
        {{"put", "img"}, "\u201Eput\u201C: zu wenige Argumente"},
        {{"put", "img", "/a", "/b"}, "\u201Eput\u201C: zu viele Argumente"},
        {{"put", "img", "/a", "--from"}, "Option \u201E--from\u201C braucht einen Wert"},
        {{"put", "img", "/a", "--from="}, "leerer Pfad bei \u201E--from\u201C"},
        {{"import", "img"}, "\u201Eimport\u201C: zu wenige Argumente"},
        {{"import", "img", "q", "/z", "/y"}, "\u201Eimport\u201C: zu viele Argumente"},
        {{"import", "img", "q", "--from", "x"}, "Option \u201E--from\u201C passt nicht zu \u201Eimport\u201C"},
        {{"truncate", "img", "/a"}, "\u201Etruncate\u201C: zu wenige Argumente"},
        {{"truncate", "img", "/a", "--", "-1"}, "ungültige Größe \u201E-1\u201C"},
        {{"truncate", "img", "/a", "1k"}, "ungültige Größe \u201E1k\u201C"},
        {{"truncate", "img", "/a", "18446744073709551616"}, "ungültige Größe \u201E18446744073709551616\u201C"},
        {{"setstream", "img", "/a"}, "\u201Esetstream\u201C: zu wenige Argumente"},
        {{"rmstream", "img", "/a", "s", "--from", "f"}, "Option \u201E--from\u201C passt nicht zu \u201Ermstream\u201C"},
        {{"settime", "img", "/a"},
         "\u201Esettime\u201C braucht \u201E--created\u201C, \u201E--modified\u201C oder \u201E--accessed\u201C"},
        {{"settime", "img", "/a", "--modified", "1e9"}, "ungültige Zeit \u201E1e9\u201C"},
        {{"settime", "img", "/a", "--modified", "."}, "ungültige Zeit \u201E.\u201C"},
        {{"settime", "img", "/a", "--modified", "1.2.3"}, "ungültige Zeit \u201E1.2.3\u201C"},
        {{"settime", "img", "/a", "--modified", "--5"}, "ungültige Zeit \u201E--5\u201C"},
        {{"settime", "img", "/a", "--modified", "nan"}, "ungültige Zeit \u201Enan\u201C"},
        {{"settime", "img", "/a", "--accessed="}, "ungültige Zeit \u201E\u201C"},
        {{"settime", "img", "/a", "--created", "-11644473600.5"},
         "Zeit außerhalb dessen, was NTFS speichern kann: \u201E-11644473600.5\u201C"},
        {{"settime", "img", "/a", "--created", "1833029933771"},
         "Zeit außerhalb dessen, was NTFS speichern kann: \u201E1833029933771\u201C"},
        {{"ls", "img", "--modified", "5"}, "Option \u201E--modified\u201C passt nicht zu \u201Els\u201C"},
    };
    for (const Refused& c : refusedLines) {
        SCOPED_TRACE(c.message);
        try {
            parseArguments(c.words);
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST(ArgumentsTest, ABatchLineReadsContentOnlyFromAHostFile)
{
    // Standard input of a batch carries the command lines themselves, so content for put or
    // setstream cannot come from there and --from becomes compulsory.
    for (const char* command : {"put", "setstream"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> words = {command, "/a"};
        // setstream needs a stream name as well; without it the line would fail on the operand
        // count and not on the absent option.
        if (std::string(command) == "setstream")
            words.push_back("farbe");
        try {
            parseBatchLine(words);
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& error) {
            EXPECT_EQ(std::string(error.what()), "\u201E" + std::string(command)
                                                     + "\u201C braucht in \u201Ebatch\u201C die Option \u201E--from\u201C");
        }
        // The same words pass once the option is added, which shows that nothing else in them was
        // at fault.
        words.push_back("--from=h.txt");
        EXPECT_EQ(parseBatchLine(words).from, "h.txt");
    }
    Arguments import = parseBatchLine({"import", "quelle", "/ziel"});
    // import names its host folder as an operand, so it needs no --from in a batch.
    EXPECT_EQ(import.operands, (std::vector<std::string>{"", "quelle", "/ziel"}));
}
} // namespace
