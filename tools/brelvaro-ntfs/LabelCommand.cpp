// label: prints the volume label, or stores a new one as the formatter would.
#include <ostream>

#include "extension/format/NTFSFormatter.h"
#include "extension/ntfs/NTFSVolume.h"
#include "tools/brelvaro-ntfs/Arguments.h"
#include "tools/brelvaro-ntfs/Commands.h"
#include "tools/common/LabelNote.h"

namespace brelvaro::ntfscli {

namespace {
// What a new volume's label holds, and so what label stores.
constexpr std::size_t labelLimit = 32;
} // namespace

int labelCommand(ntfs::NTFSVolume& volume, const Arguments& arguments, std::ostream& out, std::ostream& err)
{
    if (arguments.operands.size() < 2) {
        out << volume.volumeName() << '\n';
        return 0;
    }
    const std::string& given = arguments.operands[1];
    const std::string kept = format::NTFSFormatter::cleanLabel(given);
    if (std::optional<std::string> warning = toolsupport::labelCutWarning(given, kept, labelLimit))
        err << messagePrefix << *warning << '\n';
    volume.setVolumeName(kept);
    return 0;
}

} // namespace brelvaro::ntfscli
