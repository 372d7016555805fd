/*
 * Maps a partition's file-system type to its colour by exact, case-sensitive matches, with NTFS
 * decided first by the partition's own check.
 */
#include "app/ui/Tint.h"

#include "app/model/Partition.h"

namespace brelvaro::ui {

QColor Tint::ofFileSystem(const model::Partition& partition)
{
    if (partition.isNTFS())
        return blue();
    if (partition.fsType == u"exfat")
        return orange();
    // The system's FAT driver calls itself vfat here, msdos elsewhere.
    if (partition.fsType == u"msdos" || partition.fsType == u"vfat")
        return green();
    if (partition.fsType == u"apfs")
        return purple();
    if (partition.fsType == u"hfs" || partition.fsType == u"hfsplus")
        return teal();
    return grey();
}

QColor Tint::withAlpha(QColor color, double opacity)
{
    // Multiplies the alpha already there: 0.5 with an opacity of 0.5 gives 0.25.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

} // namespace brelvaro::ui
