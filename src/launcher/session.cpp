// Start-up, the Patch stage, the wait for credentials and Off.
#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "common/error.hpp"
#include "launcher/launcher.hpp"
#include "launcher/wiped_texts.hpp"
#include "net/login_connection.hpp"
#include "patcher/patcher.hpp"
#include "patcher/worker_thread.hpp"
#include "protocol/localizer.hpp"
#include "protocol/messages.hpp"
#include "protocol/messagetypes.hpp"

namespace gdo {

namespace {

// The window sent something other than a (user name, password) pair while the launcher waited
// for credentials: the two sides are out of step, which nothing can repair.
class UnexpectedCredentialsMessage : public Error {
public:
    using Error::Error;
};

Credentials credentialsFrom(const channel::Message& message) {
    if (!message.is_array() || message.size() != 2 || !message[0].is_string() ||
        !message[1].is_string()) {
        // Only the message's shape is named: it may hold what the player typed.
        throw UnexpectedCredentialsMessage(
            std::string("Expected a credentials pair, got ") +
            (message.is_array() ? "an array of " + std::to_string(message.size()) + " elements"
                                : std::string("a ") + message.type_name()));
    }
    return {message[0].get<std::string>(), message[1].get<std::string>()};
}

}  // namespace

void GDOLauncher::start() {
    sendOutput(protocol::Status{""});
    request("CheckForUpdates");
}

void GDOLauncher::enterPatch() {
    try {
        sendOutput(protocol::Status{localizer::GUI_CheckingForUpdates});
        // Patch is entered once per run, so the loaded patcher lives exactly as long as its
        // worker needs it; a failed load leaves nothing behind.
        auto loaded = std::make_shared<Patcher>(PatchSources::of(endpoints));
        installLock = loaded->holdInstall();
        patcher = std::make_unique<WorkerThread>("Patcher-Thread", [this, loaded] {
            loaded->Patch([this](int percentage) { updateProgress(percentage); },
                          [this](const std::string& text) { updateFile(text); });
        });
        while (patcher->running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    } catch (const std::exception&) {
        sendOutput(protocol::Status{localizer::GUI_UpdateCheckFailed});
        dontClearMessage = true;
        updateCheckStatus.reset();  // this failure's text is the one to keep
    }
    request("GetCredentials");
}

void GDOLauncher::exitPatch() {
    sendOutput(protocol::Progress{protocol::Progress::HIDDEN});
}

void GDOLauncher::updateProgress(int percentage) {
    relay(protocol::Progress{percentage}.toMessage());
}

void GDOLauncher::updateFile(const std::string& text) {
    relay(protocol::Status{text}.toMessage());
}

void GDOLauncher::relay(const channel::Message& message) {
    try {
        if (output.empty()) sendOutput(message);
    } catch (const channel::QueueClosed&) {
        // The window went away: the run goes on to its end with no one to show it to.
    }
}

void GDOLauncher::enterGetCredentials() {
    if (dontClearMessage) {
        dontClearMessage = false;
        if (updateCheckStatus) {
            sendOutput(protocol::Status{*updateCheckStatus});
            updateCheckStatus.reset();
        }
    } else {
        sendOutput(protocol::Status{""});
    }
    if (!credentials) {
        channel::Message message = input.take();
        const WipedTexts wiped{message};  // only the stored pair keeps the password
        credentials = credentialsFrom(message);
    }
    request("SubmitCredentials", {credentials->first, credentials->second});
}

void GDOLauncher::enterOff() {
    if (connection) {
        connection.reset();
    }
    sendOutput(protocol::Exit{});
}

}  // namespace gdo
