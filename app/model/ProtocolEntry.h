#pragma once
// The text one command adds to the protocol log:
//   "[14:03:27] Aushängen: sdb1\n"  the time and the title
//   "<output, trimmed>\n"           unless empty or not UTF-8
//   "→ Fehler (Code 1)\n"           only for a status other than 0
//   "\n"                            entries are separated by an empty line
#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "app/platform/ShellResult.h"

namespace brelvaro::model {

class ProtocolEntry {
public:
    static QString text(const QDateTime& time, const QString& title, const platform::ShellResult& result);
    // The output as text, trimmed at both ends; empty when not valid UTF-8.
    static QString trimmedOutput(const QByteArray& output);
    static constexpr const char* administratorSuffix = " (als Administrator)";
};

} // namespace brelvaro::model
