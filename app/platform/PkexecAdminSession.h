#pragma once
// Administrator rights on Linux. An app running as root runs each request
// directly. Otherwise the first request starts one companion through pkexec
// (polkit action org.brelvaro.diskmanager.admin, kept authorisation), so the
// user types the password once per session rather than once per command.
// The companion talks over a socket pair that only this object and the
// companion hold. It ends when the session is destroyed (the app closes) or
// after five idle minutes; the session stops using one after four, so a
// request never meets a companion that is just leaving.
//
// How a start failed is told only by pkexec's own exit status before the
// companion greeted: 126 means the dialog was dismissed, 127 not authorised.
// After the greeting every status is the command's own, 126 and 127 included.
// Destroy it only when no request is in flight (the app's last step).
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>

#include "app/platform/AdminSession.h"
#include "app/platform/CommandPaths.h"

namespace brelvaro::platform {

class PkexecAdminSession final : public AdminSession {
public:
    explicit PkexecAdminSession(CommandPaths paths);
    PkexecAdminSession(CommandPaths paths, bool runsAsRoot);
    ~PkexecAdminSession() override;
    PkexecAdminSession(const PkexecAdminSession&) = delete;
    PkexecAdminSession& operator=(const PkexecAdminSession&) = delete;

    AdminResult run(const QStringList& argv) override;

    static constexpr std::chrono::minutes reuseLimit{4};

private:
    AdminResult runDirectly(const std::string& program, const QStringList& argv);
    std::optional<AdminResult> ensureCompanion(); // a result when it could not be started
    std::optional<AdminResult> startCompanion();
    bool companionUsable();
    void stopCompanion();
    enum class Read { done, closed };
    Read readLine(std::string& line);
    Read readBytes(std::size_t count, std::string& bytes);

    std::mutex m_mutex;
    const CommandPaths m_paths;
    const bool m_runsAsRoot;
    int m_socket = -1;
    pid_t m_companion = -1;
    std::chrono::steady_clock::time_point m_lastAnswer;
    std::string m_pending;
};

} // namespace brelvaro::platform
