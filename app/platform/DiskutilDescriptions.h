#pragma once
// Descriptions from `brelvaro-diskutil info -plist -all`, run through the
// command runner on a worker thread with the listing's 12-second limit. This
// object and the runner must outlive every fetch started.
#include "app/platform/CommandPaths.h"
#include "app/platform/CommandRunner.h"
#include "app/platform/DiskDescriptions.h"

namespace brelvaro::platform {

class DiskutilDescriptions final : public DiskDescriptions {
public:
    static constexpr double timeoutSeconds = 12;

    DiskutilDescriptions(CommandRunner& runner, CommandPaths paths);
    void fetch(QObject* context, std::function<void(std::optional<DescriptionSnapshot>)> done) override;

    // The same, blocking, on the calling thread.
    std::optional<DescriptionSnapshot> fetchHere() const;

private:
    CommandRunner& m_runner;
    const CommandPaths m_paths;
};

} // namespace brelvaro::platform
