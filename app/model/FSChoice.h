#pragma once
// The file systems the format sheet offers, in the sheet's order, with what
// each means for the erase and the hand-off to our formatters. APFS and Mac
// OS Extended are listed for volumes made elsewhere; they cannot be made on
// Linux.
#include <QList>
#include <QString>

namespace brelvaro::model {

enum class FSChoice { ntfs, exfat, fat32, apfs, hfs };

struct FSChoiceTraits {
    QString rawValue;
    QString label;
    QString eraseFormat;   // the tool's format argument for the system erase
    int nameLimit;         // characters
    QString handOffFormat; // empty: no hand-off
    bool canMake;          // on this system
};

inline const FSChoiceTraits& traits(FSChoice choice)
{
    static const FSChoiceTraits table[] = {
        {QStringLiteral("ntfs"), QStringLiteral("NTFS (Windows)"), QStringLiteral("ExFAT"), 32, QStringLiteral("ntfs"), true},
        {QStringLiteral("exfat"), QStringLiteral("exFAT (Windows und Mac)"), QStringLiteral("ExFAT"), 11,
         QStringLiteral("exfat"), true},
        {QStringLiteral("fat32"), QStringLiteral("FAT32 (überall, max. 4 GB pro Datei)"), QStringLiteral("FAT32"), 11,
         QStringLiteral("fat32"), true},
        {QStringLiteral("apfs"), QStringLiteral("APFS (Mac)"), QStringLiteral("APFS"), 64, QString(), false},
        {QStringLiteral("hfs"), QStringLiteral("Mac OS Extended (Journaled)"), QStringLiteral("JHFS+"), 64, QString(),
         false},
    };
    return table[int(choice)];
}

inline const QList<FSChoice>& allFSChoices()
{
    static const QList<FSChoice> all{FSChoice::ntfs, FSChoice::exfat, FSChoice::fat32, FSChoice::apfs, FSChoice::hfs};
    return all;
}

} // namespace brelvaro::model
