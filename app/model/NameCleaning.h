#pragma once
// The name a format will write for what the user typed: forbidden and
// control characters removed, cut to the format's limit, trimmed; FAT32
// keeps only what its formatter keeps (A-Z, 0-9, blank, _ and -, upper case).
#include <QString>

#include "app/model/FSChoice.h"

namespace brelvaro::model {

class NameCleaning {
public:
    static QString cleanedName(const QString& name, FSChoice choice);
};

} // namespace brelvaro::model
