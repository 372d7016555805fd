/*
 * Translates between Qt types and GroupedProcess: the program becomes argv[0], the arguments
 * follow as UTF-8, and the output returns as undecoded bytes. A failed start needs no special
 * case, as its reason already arrives as output.
 */
#include "app/platform/LocalCommandRunner.h"

#include "app/platform/GroupedProcess.h"

namespace brelvaro::platform {

ShellResult LocalCommandRunner::run(const QString& program, const QStringList& arguments,
                                    std::optional<double> timeoutSeconds, std::stop_token stop)
{
    std::vector<std::string> argv;
    argv.reserve(std::size_t(arguments.size()) + 1);
    argv.push_back(program.toStdString());
    for (const QString& argument : arguments)
        argv.push_back(argument.toStdString());
    ProcessOutcome outcome = GroupedProcess::run(argv, timeoutSeconds, std::move(stop));
    return ShellResult{outcome.status, QByteArray::fromStdString(outcome.output)};
}

} // namespace brelvaro::platform
