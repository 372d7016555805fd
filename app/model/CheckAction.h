#pragma once
// Checks an NTFS partition with kelmscan between an unmount and a remount,
// with administrator rights when the user may not read and write the
// device node, and turns the checker's verdict into the message shown (on
// success too). A volume that stays mounted is not checked: the checker's
// verdict on a volume that changes under it means nothing.
#include <optional>

#include <QString>

#include "app/model/ActionContext.h"
#include "app/model/CommandLine.h"
#include "app/model/Partition.h"

namespace brelvaro::model {

class CheckAction {
public:
    // The line's status when the unmount before the check failed.
    static constexpr int notUnmountedStatus = 74;
    static constexpr qsizetype reportCharacters = 1500;

    static std::optional<QString> check(const ActionContext& context, const Partition& partition);
    static CommandLine line(const ActionContext::Tools& tools, const QString& devicePath);
};

} // namespace brelvaro::model
