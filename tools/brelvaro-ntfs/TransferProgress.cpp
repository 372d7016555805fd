/*
 * Keeps one meter for the whole process and draws it as a single terminal line that overwrites
 * itself. enable resets the meter and must come before expectBytes, whose total it would otherwise
 * erase. addBytes and fileDone count only once a terminal is set, then call draw, which limits how
 * often the line is rewritten.
 */
#include "tools/brelvaro-ntfs/TransferProgress.h"

#include <chrono>
#include <ostream>
#include <string>

namespace brelvaro::ntfscli {

namespace progress {
namespace {
using Clock = std::chrono::steady_clock;
constexpr auto redrawInterval = std::chrono::milliseconds(200);

struct Meter {
    std::ostream* terminal = nullptr;
    std::uint64_t total = 0;
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
    Clock::time_point start = Clock::now();
    Clock::time_point drawn {};
    bool shown = false;
};

Meter& meter()
{
    static Meter instance;
    return instance;
}

// 1536 -> "1,5 KiB"
std::string amount(double bytes)
{
    const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    // Rounds to tenths in integers, after the unit is chosen: 1048575 bytes stay in KiB and print
    // as "1024,0 KiB".
    const std::uint64_t tenths = std::uint64_t(bytes * 10 + 0.5);
    return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " " + units[unit];
}

std::string clockTime(std::uint64_t seconds)
{
    // Minutes are padded only behind hours: 65 gives "1:05", 3725 gives "1:02:05".
    const std::string minutes = std::to_string(seconds / 60 % 60), rest = std::to_string(seconds % 60);
    std::string text = (seconds >= 3600 ? std::to_string(seconds / 3600) + ":" + (minutes.size() < 2 ? "0" : "") : "")
        + minutes + ":" + (rest.size() < 2 ? "0" : "") + rest;
    return text;
}

void draw()
{
    Meter& m = meter();
    const Clock::time_point now = Clock::now();
    // A skipped redraw loses nothing, since the counts are already updated. After clear, shown is
    // false and the next call draws at once.
    if (m.shown && now - m.drawn < redrawInterval)
        return;
    m.drawn = now;
    const double seconds = std::chrono::duration<double>(now - m.start).count();
    const double rate = seconds > 0 ? double(m.bytes) / seconds : 0;
    std::string line = amount(double(m.bytes));
    if (m.total)
        line += " von " + amount(double(m.total));
    line += ", " + std::to_string(m.files) + (m.files == 1 ? " Datei" : " Dateien");
    line += ", " + amount(rate) + "/s";
    // Unsigned subtraction would wrap once more bytes than expected are copied, so the estimate is
    // then left out. With 300 of 900 bytes done at 100 per second it shows "0:06".
    if (m.total && rate > 0 && m.bytes <= m.total)
        line += ", noch " + clockTime(std::uint64_t(double(m.total - m.bytes) / rate + 0.5));
    *m.terminal << "\r\033[K" << line << std::flush;
    m.shown = true;
}
} // namespace

void enable(std::ostream& terminal)
{
    meter() = Meter {};
    meter().terminal = &terminal;
}

void expectBytes(std::uint64_t total)
{
    meter().total = total;
}

void addBytes(std::uint64_t count)
{
    if (!meter().terminal)
        return;
    meter().bytes += count;
    draw();
}

void fileDone()
{
    if (!meter().terminal)
        return;
    ++meter().files;
    draw();
}

void clear()
{
    Meter& m = meter();
    // Only the line is erased; the counts stay, so the display can resume after a message.
    if (m.terminal && m.shown)
        *m.terminal << "\r\033[K" << std::flush;
    m.shown = false;
}
} // namespace progress

} // namespace brelvaro::ntfscli
