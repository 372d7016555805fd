#include <gtest/gtest.h>

#include "Arguments.h"
#include "UsageError.h"

namespace {
struct Accepted {
    std::vector<std::string> words;
    std::string command;
    std::vector<std::string> operands;
    bool longFormat, all, json;
    std::optional<std::string> streamName;
    std::optional<int> partition;
    bool recursive = false;
};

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
};

TEST(ArgumentsTest, AcceptsEachCommandWithItsOptions)
{
    for (const Accepted& c : accepted) {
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
        EXPECT_FALSE(parsed.help);
    }
}

TEST(ArgumentsTest, HelpStopsParsing)
{
    EXPECT_TRUE(parseArguments({"ls", "--help", "-x"}).help);
    EXPECT_TRUE(parseArguments({"-h"}).help);
}

struct Refused {
    std::vector<std::string> words;
    const char* message;
};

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
};

TEST(ArgumentsTest, RefusesWhatNoCommandTakes)
{
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.message);
        try {
            parseArguments(c.words);
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST(ArgumentsTest, ABatchLineLeavesThePlaceOfTheImageEmpty)
{
    Arguments removal = parseBatchLine({"rm", "/alt", "-r"});
    EXPECT_EQ(removal.command, "rm");
    EXPECT_EQ(removal.operands, (std::vector<std::string>{"", "/alt"}));
    EXPECT_TRUE(removal.recursive);
    Arguments listing = parseBatchLine({"ls", "-l"});
    EXPECT_EQ(listing.operands, std::vector<std::string>{""});
    EXPECT_TRUE(listing.longFormat);
}

TEST(ArgumentsTest, WhatABatchLineMustNotHold)
{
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
