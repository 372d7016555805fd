#pragma once
// The colours the window tints tiles, cards, bars and buttons with, and the
// colour that stands for a partition's file system.
#include <QColor>

namespace brelvaro::model {
struct Partition;
}

namespace brelvaro::ui {

class Tint {
public:
    static QColor blue() { return QColor(0x00, 0x7a, 0xff); }
    static QColor orange() { return QColor(0xf0, 0x8a, 0x00); }
    static QColor green() { return QColor(0x28, 0xa7, 0x45); }
    static QColor purple() { return QColor(0xaf, 0x52, 0xde); }
    static QColor teal() { return QColor(0x1f, 0x9c, 0xb4); }
    static QColor grey() { return QColor(0x8e, 0x8e, 0x93); }
    static QColor red() { return QColor(0xe0, 0x32, 0x28); }
    static QColor indigo() { return QColor(0x58, 0x56, 0xd6); }
    // For captions and second lines.
    static QColor secondaryText() { return QColor(0x6e, 0x6e, 0x73); }

    // NTFS blue, exFAT orange, FAT green, APFS purple, HFS teal, else grey.
    static QColor ofFileSystem(const model::Partition& partition);
    static QColor withAlpha(QColor color, double opacity);
};

} // namespace brelvaro::ui
