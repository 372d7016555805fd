/*
 * Splits a line in one pass from left to right, with the index always on the next unread
 * character. Quotes and backslashes add to the current word and do not end it, so a"b c"d is the
 * single word ab cd. Only an unquoted blank or the end of the line completes a word.
 */
#include "tools/brelvaro-ntfs/ShellWords.h"

#include "tools/brelvaro-ntfs/UsageError.h"

namespace brelvaro::ntfscli {

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t'; }
} // namespace

std::vector<std::string> splitShellWords(std::string_view line)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false; // "" is a word of its own, though empty
    std::size_t i = 0;
    while (i < line.size()) {
        char c = line[i++];
        if (isBlank(c)) {
            if (inWord)
                words.push_back(std::move(word));
            // A moved-from string has unspecified content, so it is emptied before the next word.
            word.clear();
            inWord = false;
            continue;
        }
        // Set before quotes are looked at, so that '' counts as a word.
        inWord = true;
        if (c == '\\') {
            if (i == line.size())
                throw UsageError("\u201E\\\u201C am Zeilenende");
            word += line[i++];
        } else if (c == '\'') {
            std::size_t close = line.find('\'', i);
            if (close == std::string_view::npos)
                throw UsageError("\u201E'\u201C ohne Gegenstück");
            word.append(line.substr(i, close - i));
            i = close + 1;
        } else if (c == '"') {
            while (true) {
                if (i == line.size())
                    throw UsageError("\u201E\"\u201C ohne Gegenstück");
                char inner = line[i++];
                if (inner == '"')
                    break;
                // Before any other character the backslash stays, so "a\n" keeps both characters.
                if (inner == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\'))
                    inner = line[i++];
                word += inner;
            }
        } else {
            word += c;
        }
    }
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

} // namespace brelvaro::ntfscli
