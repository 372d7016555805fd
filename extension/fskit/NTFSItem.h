#pragma once
// A file or directory of a mounted volume as the host holds it between
// requests. Besides the record number it keeps the record's sequence number
// of the moment the item was made: records are reused as soon as a file is
// removed, and an item whose record has moved on must never reach the file
// that now lives there. The open count and the unlinked flag belong to the
// volume and change only under its lock.
#include <cstdint>

#include "extension/ntfs/FileReference.h"
#include "platform/fskit/FSItem.h"

namespace brelvaro::fskit {

class NTFSItem : public framework::FSItem {
public:
    NTFSItem(std::uint64_t number, std::uint16_t sequence, bool isDirectory)
        : m_number(number), m_sequence(sequence), m_isDirectory(isDirectory)
    {
    }

    std::uint64_t number() const { return m_number; }
    std::uint16_t sequence() const { return m_sequence; }
    // The file the item stands for, as the engine's operations take it.
    ntfs::FileReference reference() const { return {m_number, m_sequence}; }
    bool isDirectory() const { return m_isDirectory; }

    int openCount = 0;
    // Its last name went while it was open; the record goes at the last close.
    bool unlinked = false;

private:
    std::uint64_t m_number;
    std::uint16_t m_sequence;
    bool m_isDirectory;
};

} // namespace brelvaro::fskit
