/*
 * Runs one format from the command line to the final message. The target is checked for use,
 * inspected and, unless -F is given, confirmed by the user; then an image is brought to its size
 * and the chosen format writes through a ProgressDevice that drives the progress line. With -n the
 * run ends after the inspection and prints a plan instead. Helpers report trouble by throwing, and
 * runMkfs() alone turns exceptions into messages and exit codes. Nothing is written to the target
 * before prepareImage() and format(), so the checks have to stay in front of them.
 */
#include "tools/brelvaro-mkfs/MkfsTool.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include <unistd.h>

#include "extension/device/FileDevice.h"
#include "extension/device/NTFSError.h"
#include "extension/device/SystemMessage.h"
#include "tools/brelvaro-mkfs/DeviceContents.h"
#include "tools/brelvaro-mkfs/FileSystems.h"
#include "tools/brelvaro-mkfs/MkfsOptions.h"
#include "tools/brelvaro-mkfs/ProgressDevice.h"
#include "tools/common/DeviceUse.h"
#include "tools/common/LabelNote.h"

namespace brelvaro::mkfscli {

namespace fs = std::filesystem;

namespace {
// A refusal or failure with its German message; caught once in runMkfs().
struct Refusal {
    // Not derived from std::exception, which is why runMkfs() needs a handler of its own for it.
    std::string text;
};

// 68719476736 -> "68.719.476.736 Bytes (64,0 GiB)"
std::string sizeText(std::uint64_t bytes)
{
    std::string digits = std::to_string(bytes);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A dot goes in wherever the number of digits still to come is a multiple of three: with
        // 11 digits that is before index 2, 5 and 8.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += '.';
        grouped += digits[i];
    }
    const char* units[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
    double scaled = double(bytes);
    // -1 means plain bytes. Each division moves one unit up, and the limit of 4 keeps the index
    // inside units.
    int unit = -1;
    while (scaled >= 1024 && unit < 4) {
        scaled /= 1024;
        ++unit;
    }
    if (unit < 0)
        return grouped + " Bytes";
    // Rounds to whole tenths, so that the comma can be set without regard to the locale: 1536
    // bytes are 1.5 KiB, which gives 15 tenths and "1,5 KiB".
    std::uint64_t tenths = std::uint64_t(scaled * 10 + 0.5);
    return grouped + " Bytes (" + std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " " + units[unit] + ")";
}

bool onTerminal(int descriptor)
{
    return ::isatty(descriptor) == 1;
}

void refuseIfInUse(const std::string& path)
{
    // The tables are read anew on each call, so the second check in runMkfs() sees a mount made
    // since the first.
    if (std::optional<std::string> use = toolsupport::deviceInUse(path, toolsupport::readSystemTables()))
        throw Refusal {*use + "; nicht formatiert"};
}

// What the confirmation names: the device, its size and what it holds now.
struct Target {
    std::string shownPath;       // with the node or file a link leads to
    bool exists = false;
    bool isBlockDevice = false;
    std::uint64_t bytes = 0;
    std::string contents;
};

// Collects the facts for confirm() and showPlan() and refuses targets that cannot be formatted as
// asked. It changes nothing, so it can serve a dry run as well.
Target inspect(const std::string& path, const MkfsOptions& options)
{
    Target target;
    std::error_code error;
    fs::file_status status = fs::status(path, error);
    target.exists = !error && fs::exists(status);
    target.shownPath = path;
    // Fails for a file that does not exist yet, in which case the path is shown as written. A
    // relative path is also shown with its absolute form.
    fs::path resolved = fs::canonical(path, error);
    if (!error && resolved.string() != path)
        target.shownPath += " (" + resolved.string() + ")";
    if (target.exists && fs::is_directory(status))
        throw Refusal {"„" + path + "“ ist ein Ordner"};
    target.isBlockDevice = target.exists && fs::is_block_file(status);
    if (options.sizeBytes && target.isBlockDevice)
        throw Refusal {"--size gilt nur für Abbilddateien, „" + path + "“ ist ein Blockgerät"};
    // A new file has nothing to open or to describe, so its size comes from --size alone.
    if (!target.exists) {
        if (!options.sizeBytes)
            throw Refusal {"„" + path + "“ gibt es nicht (mit --size wird eine Abbilddatei angelegt)"};
        target.bytes = *options.sizeBytes;
        target.contents = "nichts (neue Datei)";
        return target;
    }
    auto device = std::make_shared<device::FileDevice>(path, false);
    std::uint64_t currentBytes = device->geometry().bytes;
    // An equal size is accepted and leaves the length alone; a larger one extends the file later
    // in prepareImage().
    if (options.sizeBytes && *options.sizeBytes < currentBytes)
        throw Refusal {"„" + path + "“ ist schon " + sizeText(currentBytes) + " groß; --size verkleinert keine Datei"};
    target.bytes = options.sizeBytes ? *options.sizeBytes : currentBytes;
    // Described over the current length, not the one asked for, because the file has not been
    // extended yet.
    target.contents = describeContents(device, currentBytes);
    return target;
}

void confirm(const std::string& path, const Target& target, const FileSystemChoice& choice)
{
    // Without a terminal nobody can answer, so a script has to state its intent with -F.
    if (!onTerminal(STDIN_FILENO))
        throw Refusal {"Keine Rückfrage möglich, die Eingabe ist kein Terminal; mit -F ohne Rückfrage formatieren"};
    std::cerr << "Gerät:   " << target.shownPath << "\n"
              << "Größe:   " << sizeText(target.bytes) << "\n"
              << "Enthält: " << target.contents << "\n"
              << "Alle Daten auf „" << path << "“ gehen verloren, es wird als " << choice.shownName << " neu angelegt.\n"
              << "Fortfahren? [j/N] " << std::flush;
    std::string answer;
    // At the end of input the answer stays empty and counts as no, like any other text that is not
    // listed below.
    std::getline(std::cin, answer);
    if (answer != "j" && answer != "J" && answer != "ja" && answer != "Ja" && answer != "JA")
        throw Refusal {"Abgebrochen, nichts verändert"};
}

// Creates the file if needed and extends it to bytes. A file that is already long enough keeps its
// length.
void prepareImage(const std::string& path, std::uint64_t bytes)
{
    // resize_file() needs an existing file, so an empty one is made first. If that fails, the
    // calls below fail as well and supply the reason.
    if (!fs::exists(path))
        std::ofstream(path, std::ios::binary);
    std::error_code error;
    // If file_size() fails, resize_file() is still tried and replaces the error with its own.
    if (fs::file_size(path, error) < bytes || error)
        fs::resize_file(path, bytes, error);
    if (error)
        throw Refusal {"„" + path + "“ lässt sich nicht auf " + sizeText(bytes) + " bringen: " + device::systemMessage(error.value())};
}

// -n: what the format would lay down, on stdout; nothing is written, no
// file is made. A size or sector size the format refuses is refused here too.
void showPlan(const std::string& path, const MkfsOptions& options, const Target& target,
              const FileSystemChoice& choice)
{
    // Order of precedence: --sector-size, then what the existing device reports, then 512 for a
    // file that is still to be made.
    std::ptrdiff_t sectorSize = 512;
    if (options.sectorSize)
        sectorSize = std::ptrdiff_t(*options.sectorSize);
    else if (target.exists)
        sectorSize = device::FileDevice(path, false).geometry().sectorSize;
    // Computed before any output, so that a refused size leaves no half-printed plan on stdout.
    const std::uint64_t clusterBytes = choice.clusterBytes(target.bytes, sectorSize, options.clusterBytes.value_or(0));
    const std::string stored = choice.cleanLabel(options.label);
    if (std::optional<std::string> warning = toolsupport::labelCutWarning(options.label, stored, choice.labelLimit))
        std::cerr << "brelvaro-mkfs: " << *warning << "\n";
    std::cout << "Gerät:        " << target.shownPath << "\n"
              << "Größe:        " << sizeText(target.bytes) << "\n"
              << "Enthält:      " << target.contents << "\n"
              << "Dateisystem:  " << choice.shownName << "\n"
              << "Sektorgröße:  " << sectorSize << " Bytes\n"
              << "Clustergröße: " << sizeText(clusterBytes) << "\n"
              << "Bezeichnung:  " << (stored.empty() ? std::string("keine") : "„" + stored + "“") << "\n"
              << "Nichts geschrieben (-n).\n";
}

// Removes an image file made for this run unless the format succeeded: a
// new file that holds nothing is of no use to anyone.
class NewFileGuard {
public:
    NewFileGuard(std::string path, bool madeHere) : m_path(std::move(path)), m_remove(madeHere) {}
    // Also runs while an exception unwinds. A failed removal is ignored, because the first error
    // is the one to report.
    ~NewFileGuard()
    {
        std::error_code ignored;
        if (m_remove)
            fs::remove(m_path, ignored);
    }
    void keep() { m_remove = false; }

private:
    std::string m_path;
    bool m_remove;
};

// One line on stderr, rewritten as the percentage grows.
class ProgressLine {
public:
    ProgressLine(const FileSystemChoice& choice, std::uint64_t plannedBytes)
        : m_visible(onTerminal(STDERR_FILENO)), m_title("Formatiere als " + std::string(choice.shownName) + " … "),
          m_plannedBytes(plannedBytes) {}

    // Called after each write with the running total. It redraws only when the percentage changes;
    // without a planned size it redraws each time and shows MiB.
    void update(std::uint64_t written)
    {
        if (!m_visible)
            return;
        // Held at 99 because the plan is an estimate that the format may exceed; finish() alone
        // shows 100. For 300 of 1200 planned bytes it is 25, and -1 marks an unknown total.
        int percent = m_plannedBytes ? int(std::min<std::uint64_t>(99, written * 100 / m_plannedBytes)) : -1;
        if (percent == m_shown && percent >= 0)
            return;
        m_shown = percent;
        std::cerr << "\r" << m_title << (percent >= 0 ? std::to_string(percent) + " %" : std::to_string(written >> 20) + " MiB")
                  << std::flush;
    }
    void finish()
    {
        if (m_visible)
            std::cerr << "\r" << m_title << "100 %\n";
        // Keeps the destructor from adding its "abgebrochen" line after a success.
        m_visible = false;
    }
    // A format that ended by an error leaves the line open: close it.
    ~ProgressLine()
    {
        // A format refused before its first write has drawn no line, so there is none to close.
        if (m_visible && m_shown != notShown)
            std::cerr << "\r" << m_title << "abgebrochen\n";
    }

private:
    bool m_visible;
    std::string m_title;
    std::uint64_t m_plannedBytes;
    // Differs from the -1 of an unknown total, so that "nothing drawn yet" can be told from "MiB
    // shown".
    static constexpr int notShown = -2;
    int m_shown = notShown;
};

void format(const std::string& path, const MkfsOptions& options, const FileSystemChoice& choice)
{
    auto device = std::make_shared<device::FileDevice>(path, true);
    // Read after prepareImage(), so for an image the size already includes the extension.
    device::FileDevice::Geometry geometry = device->geometry();
    std::ptrdiff_t sectorSize = options.sectorSize ? std::ptrdiff_t(*options.sectorSize) : geometry.sectorSize;
    // An image can take a chosen sector size, but a block device has a fixed one that
    // --sector-size cannot change.
    if (fs::is_block_file(path) && sectorSize != geometry.sectorSize)
        throw Refusal {"„" + path + "“ hat Sektoren von " + std::to_string(geometry.sectorSize) + " Bytes, nicht "
                       + std::to_string(sectorSize)};

    ProgressLine progress(choice, choice.plannedBytes ? choice.plannedBytes(geometry.bytes, sectorSize) : 0);
    // Holds references to device and progress, so it is declared after both and destroyed before
    // them.
    ProgressDevice counted(*device, [&](std::uint64_t written) { progress.update(written); });
    const std::string label = options.label;
    choice.format(FormatJob {counted, geometry.bytes, sectorSize, label, options.hiddenSectors.value_or(0),
                             options.clusterBytes.value_or(0)});
    progress.finish();
    // The success message follows the sync, so a failure thrown there is reported instead of a
    // finished volume.
    device->sync();
    // The same cleaning as in showPlan(), so that the message names the cleaned label and not the
    // one typed.
    const std::string stored = choice.cleanLabel(label);
    if (std::optional<std::string> warning = toolsupport::labelCutWarning(label, stored, choice.labelLimit))
        std::cerr << "brelvaro-mkfs: " << *warning << "\n";
    std::cerr << "„" << path << "“ ist jetzt " << choice.shownName
              << (stored.empty() ? std::string(" ohne Bezeichnung") : " mit der Bezeichnung „" + stored + "“") << ".\n";
}
} // namespace

int runMkfs(const std::vector<std::string>& arguments)
{
    MkfsOptions options;
    const FileSystemChoice* choice = nullptr;
    // This block covers only the command line; its errors print the usage text and return 16,
    // while those of the run itself return 1.
    try {
        options = parseMkfsOptions(arguments);
        if (options.help) {
            std::cout << mkfsUsage();
            return MkfsExit::done;
        }
        choice = findFileSystem(options.fileSystem);
        if (!choice)
            throw MkfsUsageError("Unbekanntes Dateisystem: „" + options.fileSystem + "“ (fat32, exfat oder ntfs)");
    } catch (const MkfsUsageError& error) {
        std::cerr << "brelvaro-mkfs: " << error.what() << "\n\n" << mkfsUsage();
        return MkfsExit::usage;
    }

    const std::string& path = options.devicePath;
    try {
        // Comes before the -n branch too, so a device in use is refused even for a plan.
        refuseIfInUse(path);
        Target target = inspect(path, options);
        if (options.dryRun) {
            showPlan(path, options, target, *choice);
            return MkfsExit::done;
        }
        if (!options.force) {
            confirm(path, target, *choice);
            refuseIfInUse(path); // it may have been mounted while the question was open
        }
        // Set up before prepareImage(), so that a file is also removed when extending it fails. A
        // file that existed before is left in place.
        NewFileGuard newFile(path, !target.exists);
        if (options.sizeBytes)
            prepareImage(path, *options.sizeBytes);
        format(path, options, *choice);
        newFile.keep();
        return MkfsExit::done;
    } catch (const Refusal& refusal) {
        std::cerr << "brelvaro-mkfs: " << refusal.text << "\n";
    } catch (const device::NTFSError& error) {
        std::cerr << "brelvaro-mkfs: " << error.description() << "\n";
    } catch (const std::exception& error) {
        std::cerr << "brelvaro-mkfs: " << error.what() << "\n";
    }
    return MkfsExit::failed;
}

} // namespace brelvaro::mkfscli
