/*
 * Checks the text the tool shows for times, numbers, attributes and kinds of entries. Times are
 * made from NTFS or Unix values first and then formatted, so both conversions to a date are tested
 * along with isoTime.
 */
#include <gtest/gtest.h>

#include "extension/ntfs/NTFSTime.h"
#include "tools/brelvaro-ntfs/TextFormat.h"
using namespace brelvaro::ntfscli;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
struct TimeCase {
    Date date;
    const char* text;
};

TEST(TextFormatTest, TimesAreUTCWithFractionsOnlyWhenPresent)
{
    // NTFS counts 100 ns steps from 1601, so 116444736000000000 steps are 11644473600 seconds, the
    // distance to 1970. Negative Unix times round down to the second before: -0.25 becomes
    // 23:59:59 plus .75.
    const TimeCase cases[] = {
        {dateFromNTFSTime(0), "1601-01-01T00:00:00Z"},
        {dateFromNTFSTime(116444736000000000ULL), "1970-01-01T00:00:00Z"},
        {dateFromNTFSTime(132001056000000000ULL), "2019-04-19T00:00:00Z"},
        {dateFromUnixSeconds(951782400), "2000-02-29T00:00:00Z"},
        {dateFromUnixSeconds(4107542399), "2100-02-28T23:59:59Z"},
        {dateFromUnixSeconds(0.5), "1970-01-01T00:00:00.5000000Z"},
        {dateFromUnixSeconds(-0.25), "1969-12-31T23:59:59.7500000Z"},
        {dateFromUnixSeconds(1.00000001), "1970-01-01T00:00:01Z"},   // below 100 ns
        {dateFromUnixSeconds(59.99999999), "1970-01-01T00:01:00Z"},  // rounds up into the next minute
        {dateFromUnixSeconds(1555632000.1234567), "2019-04-19T00:00:00.1234567Z"},
    };
    for (const TimeCase& c : cases)
        EXPECT_EQ(isoTime(c.date), c.text);
}

TEST(TextFormatTest, TheLastNTFSTimeHasAFiveDigitYear)
{
    // The last time Windows shows, and the last a date holds, which stands for every later one.
    EXPECT_EQ(isoTime(dateFromNTFSTime(INT64_MAX)), "30828-09-14T02:48:05.4775807Z");
    EXPECT_EQ(isoTime(dateFromNTFSTime(UINT64_MAX)), "31197-09-14T02:48:05.4775807Z");
}

TEST(TextFormatTest, NumbersAndAttributes)
{
    EXPECT_EQ(hexNumber(0x1A8D253A1EC8D717ULL, 16), "1A8D253A1EC8D717");
    // The second argument is the number of digits, filled up with leading zeros.
    EXPECT_EQ(hexNumber(0x80, 4), "0080");
    EXPECT_EQ(attributeNames(0), "");
    EXPECT_EQ(attributeNames(0x21), "schreibgeschützt, Archiv");
    // 0x4800 is 0x0800 plus 0x4000; the names follow from the lowest bit upwards.
    EXPECT_EQ(attributeNames(0x4800), "komprimiert, verschlüsselt");
    EXPECT_EQ(kindName(true), "Ordner");
    EXPECT_EQ(kindName(false), "Datei");
}
} // namespace
