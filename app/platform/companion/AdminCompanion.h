#pragma once
// The root side of an administrator session. pkexec starts it after the
// user authenticated and hands it the app's private socket as standard input
// and output; it greets, then runs one known command per request line and
// answers with the status and the merged output. It ends at the end of its
// input (the app closed the socket or quit) or after some idle minutes.
//
// Hardening, since it runs as root on behalf of an unprivileged caller:
// - requests are argument vectors, never shell text; argv[0] must name one
//   of the KnownCommands and is replaced by its fixed absolute path;
// - the channel is the socket the app created and passed down; nothing on
//   the file system or the command line reaches the companion;
// - the commands get a fixed PATH and only the variables listed in
//   AdminCompanion.cpp (who asked, PKEXEC_UID, and the locale), whatever
//   the caller's environment held;
// - a request line longer than AdminProtocol::maximumRequestBytes or one
//   that does not decode ends the session.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace brelvaro::platform {

class AdminCompanion {
public:
    AdminCompanion(int input, int output, std::chrono::milliseconds idleLimit);
    int serve(); // the process's exit status

private:
    enum class Next { line, end, idle, refused };
    Next nextLine(std::string& line);
    bool send(const std::string& bytes);
    std::vector<std::string> environmentForCommands() const;

    int m_input;
    int m_output;
    std::chrono::milliseconds m_idleLimit;
    std::string m_pending; // bytes read past the last line
};

} // namespace brelvaro::platform
