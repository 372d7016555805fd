#pragma once
// Erases a disk or partition and, for NTFS, exFAT and FAT32, has our
// formatters write the real file system through the tool's hand-off, then
// mounts the result. Everything that can be refused is refused before the
// first command: a format Linux cannot make, a size the formatter cannot
// fill, a disk that is locked or no longer the one of the dialog. Runs on a
// worker thread through DiskStore::perform().
#include <cstdint>
#include <optional>

#include <QString>

#include "app/model/ActionContext.h"
#include "app/model/CommandLine.h"
#include "app/model/FSChoice.h"
#include "app/model/FormatRequest.h"
#include "app/model/PartitionScheme.h"

namespace brelvaro::model {

class FormatWorkflow {
public:
    static constexpr std::int64_t mebibyte = 1048576;

    // name: already cleaned for the choice.
    static std::optional<QString> format(const ActionContext& context, const FormatRequest& request, FSChoice choice,
                                         const QString& name, PartitionScheme scheme);

    // The size of the partition the erase will leave: a whole disk's one
    // partition runs from 1 MiB to the end (GPT keeps its backup table there).
    static std::int64_t resultingPartitionBytes(const FormatRequest& request, PartitionScheme scheme);
    // Why the formatter could not make this choice at that size; none when it can.
    static std::optional<QString> sizeProblem(FSChoice choice, std::int64_t partitionBytes);

    static CommandLine eraseLine(const ActionContext::Tools& tools, const Disk& disk, const FormatRequest& request,
                                 FSChoice choice, const QString& name, PartitionScheme scheme);
    static CommandLine handOffLine(const ActionContext::Tools& tools, FSChoice choice, const QString& name,
                                   const QString& partition);
    // The last partition of the listing that is not EFI.
    static std::optional<QString> newPartition(const QVariantMap& listing);
    // The driver's answer in the hand-off's output; none when there is none.
    static std::optional<QString> answerOf(const QByteArray& output);
};

} // namespace brelvaro::model
