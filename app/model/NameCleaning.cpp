/*
 * Turns typed text into a volume name in a fixed order: filter, cut, trim, and a default name if
 * nothing is left. Filtering comes before the cut so that removed characters do not use up the
 * limit, and trimming after it because the cut can end on a blank: "Foto Album" cut to 5 is "Foto
 * " and ends as "Foto".
 */
#include "app/model/NameCleaning.h"

#include <QTextBoundaryFinder>

namespace brelvaro::model {

namespace {

const QString forbidden = QStringLiteral("\"*/:<>?\\|+,;=[]");

bool keptByFAT(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '_' || c == '-';
}

// Counts characters as the user sees them, so a letter and its combining accent are never
// separated. The count must be at least 1.
QString firstCharacters(const QString& text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (finder.toNextBoundary() >= 0) {
        if (++seen == count)
            return text.left(finder.position());
    }
    return text;
}

QString trimmedBlanks(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start);
}

} // namespace

QString NameCleaning::cleanedName(const QString& name, FSChoice choice)
{
    QString kept;
    for (char32_t c : name.trimmed().toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if ((c < 0x10000 && forbidden.contains(QChar(c))) || category == QChar::Other_Control
            || category == QChar::Other_Format)
            continue;
        kept += QString::fromUcs4(&c, 1);
    }
    if (choice == FSChoice::fat32) {
        QString upper;
        // Upper case comes first, or lower-case letters would be dropped: "Büro 1" becomes "BÜRO
        // 1" and then "BRO 1".
        for (char32_t c : kept.toUpper().toUcs4()) {
            if (keptByFAT(c))
                upper += QChar(c);
        }
        kept = upper;
    }
    kept = trimmedBlanks(firstCharacters(kept, traits(choice).nameLimit));
    if (kept.isEmpty())
        return choice == FSChoice::fat32 ? QStringLiteral("OHNE NAME") : QStringLiteral("Ohne Namen");
    return kept;
}

} // namespace brelvaro::model
