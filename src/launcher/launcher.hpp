#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "channel/queue.hpp"
#include "config/endpoints.hpp"
#include "config/settings.hpp"
#include "fsm/fsm.hpp"

namespace gdo {

namespace net {
class LoginConnection;
}
class InstallLock;
class Patcher;
class WorkerThread;

using Credentials = std::pair<std::string, std::string>;  // user name, password

// The state machine of the launcher process: patch, log in, launch the game, supervise it.
// It talks to the window only through its two queues.
//
// The actions are split by concern: session.cpp (start, Patch, GetCredentials, Off),
// login.cpp (the six login states), launch.cpp (LaunchGame), update_check.cpp (CheckForUpdates).
class GDOLauncher : public FSM {
public:
    GDOLauncher(channel::QueueReceiver& input, channel::QueueSender& output,
                Endpoints endpoints = settings::builtInEndpoints(),
                std::optional<std::string> version = settings::Version);
    ~GDOLauncher() override;

    // Runs the launcher from start-up to the end of the run.
    void start();
    // Posts one message to the window, waiting at most 0.5 s for room.
    void sendOutput(const channel::Message& message);
    // The same for one of the window's message kinds (protocol/messages.hpp).
    template <class Kind>
    void sendOutput(const Kind& message) {
        sendOutput(message.toMessage());
    }

    // The Patch stage's relays, called on the patcher's worker thread: each posts only when the
    // window has taken everything sent so far, and drops its report otherwise.
    void updateProgress(int percentage);
    void updateFile(const std::string& text);

    void enterOff() override;

private:
    // Posts `message` when the window has taken everything; nothing once the window is gone.
    void relay(const channel::Message& message);
    void registerStates();

    void enterCheckForUpdates();
    void enterPatch();
    void exitPatch();
    void enterGetCredentials();
    void enterSubmitCredentials(const std::string& username, const std::string& password);
    void enterLoginResponse();
    void enterGetTFACode();
    void enterSubmitTFACode();
    void enterDelayed(std::int64_t timeDelay);
    void enterCheckQueue();
    void enterLaunchGame();

    // Opens a new connection to the account server (closing any earlier one) and sends the
    // login request with `body`, a form-encoded field list, which is wiped then.
    void submitLoginRequest(std::string body);

    channel::QueueReceiver& input;
    channel::QueueSender& output;
    const Endpoints endpoints;

    std::optional<std::string> version;
    std::unique_ptr<net::LoginConnection> connection;
    std::optional<std::string> gameserver;
    std::optional<std::string> cookie;
    std::optional<std::string> authToken;
    std::optional<std::string> authBanner;
    std::optional<std::string> appToken;
    std::optional<std::string> queueToken;
    std::unique_ptr<WorkerThread> patcher;
    // The install's lock: taken by the Patch stage and held until the game it leads to has ended,
    // so that no other run writes the files meanwhile; a later launch takes it again.
    std::shared_ptr<InstallLock> installLock;
    std::optional<Credentials> credentials;
    bool dontClearMessage = false;
    // The update check's text when it set dontClearMessage: the Patch stage posts over it, so
    // GetCredentials puts it back.
    std::optional<std::string> updateCheckStatus;
};

}  // namespace gdo
