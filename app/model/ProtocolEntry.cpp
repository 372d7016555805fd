/*
 * Formats one command result as a log entry; output that cannot be decoded is left out as a whole,
 * while title and error status still appear.
 */
#include "app/model/ProtocolEntry.h"

#include <QStringDecoder>

namespace brelvaro::model {

QString ProtocolEntry::trimmedOutput(const QByteArray& output)
{
    // Stateless makes a character cut off at the end an error instead of keeping it for a next
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(output);
    if (decoder.hasError())
        return QString();
    return text.trimmed();
}

QString ProtocolEntry::text(const QDateTime& time, const QString& title, const platform::ShellResult& result)
{
    QString entry = u'[' + time.time().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("] ") + title + u'\n';
    const QString output = trimmedOutput(result.data);
    if (!output.isEmpty())
        entry += output + u'\n';
    if (result.status != 0)
        entry += QStringLiteral("→ Fehler (Code ") + QString::number(result.status) + QStringLiteral(")\n");
    return entry + u'\n';
}

} // namespace brelvaro::model
