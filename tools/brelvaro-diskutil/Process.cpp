/*
 * Starts a child process, connects its standard streams and blocks until it has ended. Both public
 * runners share run(), which first writes the whole input, then reads the output to its end and
 * finally waits for the exit status. The runners use one pipe at most, either for input or for
 * output. findProgram is separate and only tests which file could be executed.
 */
#include "tools/brelvaro-diskutil/Process.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace brelvaro::diskutil {
namespace {
ProcessResult run(const std::vector<std::string>& arguments, bool collectOutput, const std::string* input)
{
    ProcessResult result;
    // The pointers refer to the caller's strings, which outlive the call. The list must end in a
    // null pointer, and arguments must hold at least the program's name.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    int outputPipe[2] = { -1, -1 };
    int inputPipe[2] = { -1, -1 };
    // O_CLOEXEC closes the original pipe ends in the child, while the copies made by dup2 stay
    // open. If the child kept the write end of its own input, it would never see the end of that
    // input.
    if (collectOutput && ::pipe2(outputPipe, O_CLOEXEC) != 0)
        return result;
    if (input && ::pipe2(inputPipe, O_CLOEXEC) != 0)
        return result;
    // Puts our buffered text out before the child writes to the same stream.
    std::fflush(stdout);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input)
        posix_spawn_file_actions_adddup2(&actions, inputPipe[0], STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (collectOutput)
        posix_spawn_file_actions_adddup2(&actions, outputPipe[1], STDOUT_FILENO);
    pid_t child = -1;
    // posix_spawnp returns the error number itself, which is why the message below uses spawned
    // and not errno.
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Our copy of the write end must go, or the read loop below would never reach end of file.
    if (collectOutput)
        ::close(outputPipe[1]);
    if (input) {
        ::close(inputPipe[0]);
        if (spawned == 0) {
            std::size_t written = 0;
            // A pipe may take only part of the text, so each round goes on behind the bytes
            // already written; a write interrupted by a signal is repeated.
            while (written < input->size()) {
                ssize_t put = ::write(inputPipe[1], input->data() + written, input->size() - written);
                if (put < 0 && errno == EINTR)
                    continue;
                if (put <= 0)
                    break;
                written += std::size_t(put);
            }
        }
        ::close(inputPipe[1]);
    }
    if (spawned != 0) {
        if (collectOutput)
            ::close(outputPipe[0]);
        std::fprintf(stderr, "„%s“ lässt sich nicht starten: %s\n", arguments[0].c_str(), std::strerror(spawned));
        return result;
    }
    if (collectOutput) {
        char buffer[4096];
        for (;;) {
            ssize_t got = ::read(outputPipe[0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            result.output.append(buffer, std::size_t(got));
        }
        ::close(outputPipe[0]);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // An exit with 3 gives 3; a child killed by signal 9 gives 128 + 9 = 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}
} // namespace

ProcessResult runProgram(const std::vector<std::string>& arguments, bool collectOutput)
{
    return run(arguments, collectOutput, nullptr);
}

ProcessResult runProgramWithInput(const std::vector<std::string>& arguments, const std::string& input)
{
    return run(arguments, false, &input);
}

std::string findProgram(const std::vector<std::string>& candidates)
{
    for (const std::string& candidate : candidates) {
        // A candidate with a slash is tested as a path and never searched for in PATH.
        if (candidate.find('/') != std::string::npos) {
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
            continue;
        }
        const char* path = std::getenv("PATH");
        std::string directories = path ? path : "/usr/sbin:/usr/bin:/sbin:/bin";
        // Administrators' programs, also when the caller's PATH lacks them.
        directories += ":/usr/sbin:/sbin";
        std::size_t start = 0;
        // The last directory has no colon behind it, so colon becomes the size and start then size
        // + 1, which ends the loop. In "/usr/bin:/bin" the first colon is at 8 and the next search
        // starts at 9.
        while (start <= directories.size()) {
            std::size_t colon = directories.find(':', start);
            if (colon == std::string::npos)
                colon = directories.size();
            const std::string file = directories.substr(start, colon - start) + "/" + candidate;
            // colon > start skips empty PATH entries, which would otherwise turn into a file in
            // the root directory.
            if (colon > start && ::access(file.c_str(), X_OK) == 0)
                return file;
            start = colon + 1;
        }
    }
    return {};
}

} // namespace brelvaro::diskutil
