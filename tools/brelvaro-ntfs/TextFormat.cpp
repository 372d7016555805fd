/*
 * Turns times, numbers and attribute bits into the text the tool prints. isoTime splits a tick
 * count into days, seconds and a fraction, rounding each split down so that times before 1970
 * work, and civilFromDays turns the days into a date. The other functions need no shared state
 * beyond a constant table.
 */
#include "tools/brelvaro-ntfs/TextFormat.h"

#include <cstdio>

namespace brelvaro::ntfscli {

namespace {
constexpr std::int64_t secondsPerDay = 86400;
constexpr std::int64_t ticksPerSecond = device::Ticks::period::den;

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Proleptic Gregorian date of a day count since 1970-01-01 (H. Hinnant's civil_from_days).
CivilDate civilFromDays(std::int64_t days)
{
    // Day 0 becomes 0000-03-01. With years starting in March the leap day comes last and does not
    // shift the months before it.
    days += 719468;
    // An era is 400 years or 146097 days. Division truncates toward zero, so negative days are
    // first lowered: -1 becomes -146097 and gives era -1, not 0.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    const unsigned day = unsigned(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    // Month 0 is March, so 10 and 11 are January and February of the next calendar year. For
    // 1970-01-01, dayOfYear is 306 and shiftedMonth 10, giving month 1, and year 1969 is raised to
    // 1970.
    const unsigned month = unsigned(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

struct AttributeName {
    std::uint32_t bit;
    const char* name;
};

constexpr AttributeName attributeTable[] = {
    {0x0001, "schreibgeschützt"},
    {0x0002, "versteckt"},
    {0x0004, "System"},
    {0x0020, "Archiv"},
    {0x0100, "temporär"},
    {0x0200, "Sparse"},
    {0x0400, "Analysepunkt"},
    {0x0800, "komprimiert"},
    {0x1000, "offline"},
    {0x2000, "nicht indiziert"},
    {0x4000, "verschlüsselt"},
};
} // namespace

std::string isoTime(device::Date date)
{
    const std::int64_t allTicks = date.time_since_epoch().count();
    std::int64_t total = allTicks / ticksPerSecond;
    std::int64_t ticks = allTicks % ticksPerSecond;
    // The remainder takes the sign of the dividend; borrowing a second keeps the fraction
    // positive. One tick before 1970 becomes second -1 plus ticksPerSecond - 1 ticks.
    if (ticks < 0) {
        ticks += ticksPerSecond;
        --total;
    }
    std::int64_t days = total / secondsPerDay;
    std::int64_t secondOfDay = total % secondsPerDay;
    // The same borrow for days: second -1 becomes day -1, second 86399, which prints as
    // 1969-12-31T23:59:59.
    if (secondOfDay < 0) {
        secondOfDay += secondsPerDay;
        --days;
    }
    CivilDate civil = civilFromDays(days);
    char text[64];
    int length = std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", (long long)civil.year,
                               civil.month, civil.day, (long long)(secondOfDay / 3600),
                               (long long)(secondOfDay / 60 % 60), (long long)(secondOfDay % 60));
    std::string result(text, std::size_t(length));
    if (ticks != 0) {
        std::snprintf(text, sizeof text, ".%07lld", (long long)ticks);
        result += text;
    }
    return result + "Z";
}

std::string hexNumber(std::uint64_t value, int digits)
{
    // digits is a minimum width: 0x1234 with digits 2 still gives "1234".
    char text[32];
    std::snprintf(text, sizeof text, "%0*llX", digits, (unsigned long long)value);
    return text;
}

std::string attributeNames(std::uint32_t windowsAttributes)
{
    std::string result;
    // Names come in table order, and bits without an entry, such as 0x0010, add nothing.
    for (const AttributeName& entry : attributeTable) {
        if (!(windowsAttributes & entry.bit))
            continue;
        if (!result.empty())
            result += ", ";
        result += entry.name;
    }
    return result;
}

std::string kindName(bool isDirectory) { return isDirectory ? "Ordner" : "Datei"; }

} // namespace brelvaro::ntfscli
