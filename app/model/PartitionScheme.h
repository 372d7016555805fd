/*
 * Gives each partition table a short code and a German label with a hint on its use; a value other
 * than mbr yields the GPT texts.
 */
#pragma once
// The partition table a whole-disk erase writes.
#include <QString>

namespace brelvaro::model {

enum class PartitionScheme { gpt, mbr };

inline QString rawValue(PartitionScheme scheme)
{
    return scheme == PartitionScheme::mbr ? QStringLiteral("MBR") : QStringLiteral("GPT");
}

inline QString label(PartitionScheme scheme)
{
    return scheme == PartitionScheme::mbr ? QStringLiteral("MBR – ältere Geräte, TV, Konsolen")
                                          : QStringLiteral("GUID (GPT) – moderne Rechner");
}

} // namespace brelvaro::model
