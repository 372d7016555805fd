/*
 * Turns a byte count into a short German size text by trying the units from largest to smallest
 * and taking the first one the value reaches; smaller values are written out in bytes.
 */
#include "app/ui/ByteCount.h"

#include <array>
#include <cmath>

#include <QLocale>

namespace brelvaro::ui {

namespace {

struct Unit {
    const char* name;
    double bytes;
    int fractionDigits;
};

// Kilobytes without a fraction, megabytes with one digit, larger with two.
constexpr std::array<Unit, 5> units{{
    {"PB", 1e15, 2},
    {"TB", 1e12, 2},
    {"GB", 1e9, 2},
    {"MB", 1e6, 1},
    {"KB", 1e3, 0},
}};

// "16,00" becomes "16" and "15,90" becomes "15,9". A text without a decimal point is returned
// untouched, or "500" would shrink to "5".
QString withoutTrailingZeros(QString text, QChar decimalPoint)
{
    if (!text.contains(decimalPoint))
        return text;
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(decimalPoint))
        text.chop(1);
    return text;
}

} // namespace

QString ByteCount::fileStyle(std::int64_t bytes)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    const double value = double(bytes < 0 ? 0 : bytes);
    for (const Unit& unit : units) {
        // The threshold lies just below the unit so that rounding cannot yield "1000" of the
        // smaller one: 999600 bytes read "1 MB", not "1000 KB".
        if (value >= unit.bytes * 0.9995 || (unit.bytes == 1e3 && value >= 1e3)) {
            QString number = german.toString(value / unit.bytes, 'f', unit.fractionDigits);
            number.remove(german.groupSeparator());
            return withoutTrailingZeros(number, german.decimalPoint().at(0)) + u' ' + QLatin1String(unit.name);
        }
    }
    return QString::number(bytes < 0 ? 0 : bytes) + QStringLiteral(" Byte");
}

} // namespace brelvaro::ui
