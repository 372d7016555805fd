/*
 * Gets all descriptions from a single command run and parses its output into a snapshot. fetch()
 * only moves fetchHere() to a worker and passes its result on to done.
 */
#include "app/platform/DiskutilDescriptions.h"

#include "app/platform/WorkerQueue.h"

namespace brelvaro::platform {

DiskutilDescriptions::DiskutilDescriptions(CommandRunner& runner, CommandPaths paths)
    : m_runner(runner)
    , m_paths(std::move(paths))
{
}

void DiskutilDescriptions::fetch(QObject* context, std::function<void(std::optional<DescriptionSnapshot>)> done)
{
    WorkerQueue::run<std::optional<DescriptionSnapshot>>(
        context, [this] { return fetchHere(); }, std::move(done));
}

std::optional<DescriptionSnapshot> DiskutilDescriptions::fetchHere() const
{
    ShellResult result = m_runner.run(m_paths.diskutil(),
                                      {QStringLiteral("info"), QStringLiteral("-plist"), QStringLiteral("-all")},
                                      timeoutSeconds);
    // The status is tested first: for a program that could not be started, the data is the reason,
    // not a property list.
    if (result.status != 0)
        return std::nullopt;
    return DescriptionSnapshot::parse(result.data);
}

} // namespace brelvaro::platform
