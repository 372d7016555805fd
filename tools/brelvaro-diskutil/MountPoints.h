#pragma once
// The directories volumes are mounted on: /media/USER/LABEL, made unique
// with a number, owned by the desktop user. The tool keeps a list of the
// directories it made (in /run, so it ends with the boot) and removes only
// those after an unmount. BRELVARO_MEDIA_ROOT and BRELVARO_DISKUTIL_STATE
// put both elsewhere, for tests.
#include <filesystem>
#include <string>

#include "tools/brelvaro-diskutil/DesktopUser.h"

namespace brelvaro::diskutil {

class MountPoints {
public:
    MountPoints();

    // A new, empty directory for a volume of this label (the device's
    // name when the label is empty); throws ToolError when none can be made.
    std::filesystem::path make(const DesktopUser& user, const std::string& label, const std::string& fallback) const;
    // Removes the directory when this tool made it and it is empty; a
    // directory the tool did not make is left alone.
    void release(const std::filesystem::path& directory) const;

    // What a label becomes as one path component.
    static std::string componentFor(const std::string& label, const std::string& fallback);

private:
    void remember(const std::filesystem::path& directory) const;

    std::filesystem::path m_mediaRoot;
    std::filesystem::path m_record;
};

} // namespace brelvaro::diskutil
