/*
 * Checks how a command line is split into words, using one table of lines with the expected words
 * and one of lines that must be refused. The refused lines have to throw UsageError with the exact
 * message.
 */
#include <gtest/gtest.h>

#include "tools/brelvaro-ntfs/ShellWords.h"
#include "tools/brelvaro-ntfs/UsageError.h"

using namespace brelvaro::ntfscli;

namespace {
TEST(ShellWordsTest, SplitsLikeAShellForSimpleQuoting)
{
    // Adjacent pieces join into one word: '/it', \' and 's' give /it's. Within double quotes a
    // backslash is dropped only before a quote or another backslash, so \d keeps it.
    struct Case {
        const char* line;
        std::vector<std::string> words;
    } cases[] = {
        {"", {}},
        {"  \t ", {}},
        {"mv /a  /b", {"mv", "/a", "/b"}},
        {"\tls\t/x ", {"ls", "/x"}},
        {"touch \"/mit Leerzeichen\"", {"touch", "/mit Leerzeichen"}},
        {"touch '/\"doppelt\" \\ bleibt'", {"touch", "/\"doppelt\" \\ bleibt"}},
        {"touch \"a\\\"b\\\\c\\d\"", {"touch", "a\"b\\c\\d"}},
        {"touch /ein\\ Wort\\'", {"touch", "/ein Wort'"}},
        {"touch '/it'\\''s'", {"touch", "/it's"}},
        {"touch /a\"b c\"'d e'", {"touch", "/ab cd e"}},
        {"mkdir \"\" ''", {"mkdir", "", ""}},
        {"touch /#kein Kommentar", {"touch", "/#kein", "Kommentar"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(splitShellWords(c.line), c.words);
    }
}

TEST(ShellWordsTest, RefusesOpenQuotesAndATrailingBackslash)
{
    // In the second line the last quote is escaped and closes nothing, so the quotation counts as
    // open.
    struct Case {
        const char* line;
        const char* message;
    } cases[] = {
        {"touch \"/a", "\u201E\"\u201C ohne Gegenstück"},
        {"touch \"/a\\\"", "\u201E\"\u201C ohne Gegenstück"},
        {"touch '/a", "\u201E'\u201C ohne Gegenstück"},
        {"touch /a\\", "\u201E\\\u201C am Zeilenende"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        try {
            splitShellWords(c.line);
            // Reached only when the line was accepted without an exception.
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}
} // namespace
