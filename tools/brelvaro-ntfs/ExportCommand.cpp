// export: copies a file, or the contents of a directory, to the host.
#include <ostream>

#include "extension/ntfs/NTFSVolume.h"
#include "tools/brelvaro-ntfs/Arguments.h"
#include "tools/brelvaro-ntfs/Commands.h"
#include "tools/brelvaro-ntfs/HostFile.h"
#include "tools/brelvaro-ntfs/TransferProgress.h"
#include "tools/brelvaro-ntfs/TreeExport.h"
#include "tools/brelvaro-ntfs/VolumePath.h"

namespace brelvaro::ntfscli {

int exportCommand(ntfs::NTFSVolume& volume, const Arguments& arguments, std::ostream& err)
{
    // Resolving the path and reading its record come before the host directory is made, so a wrong
    // path leaves the host untouched.
    VolumePath path = resolveVolumePath(volume, arguments.operands[1]);
    const std::filesystem::path target = arguments.operands[2];
    bool isDirectory = volume.info(path.record).isDirectory;
    // The target is a directory even when a single file is exported; that file is then placed
    // inside it under path.name.
    makeHostDirectory(target);

    TreeExport tree(volume, err);
    if (isDirectory)
        tree.copyContents(path.record, target, path.display);
    else
        tree.copyEntry(path.record, path.name, target, path.display);

    if (tree.skippedCount() == 0)
        return 0;
    // Skipped entries do not throw: they are counted, and one or more turn the exit status into
    // exitIncomplete.
    std::size_t skipped = tree.skippedCount();
    progress::clear();
    err << "Export unvollständig: " << skipped << (skipped == 1 ? " Eintrag" : " Einträge") << " übersprungen\n";
    return exitIncomplete;
}

} // namespace brelvaro::ntfscli
