#pragma once
// $LogFile, the journal Windows replays at its next mount. The engine keeps
// no journal of its own: it writes only to a volume whose journal holds
// nothing left to replay, and empties the journal before its first write so
// that Windows finds nothing to replay over what the engine wrote. Reads and
// writes the journal's stream through the volume's record store.
#include <utility>

#include "extension/ntfs/AttrStream.h"

namespace brelvaro::ntfs {

class RecordStore;

class Journal {
public:
    Journal(RecordStore& records, AttrStream logFile) : m_records(records), m_logFile(std::move(logFile)) {}

    // True when the journal is already reset, false when it was shut down
    // cleanly; unsupported when it cannot be read or holds work not done.
    bool isReset();
    // Fills the whole journal with 0xFF, its reset state.
    void reset();

private:
    RecordStore& m_records;
    AttrStream m_logFile;
};

} // namespace brelvaro::ntfs
