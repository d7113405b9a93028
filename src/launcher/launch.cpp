// Starting the game engine and watching it.
#include <chrono>
#include <thread>

#include "launcher/launcher.hpp"
#include "patcher/patcher.hpp"
#include "platform/game_process.hpp"
#include "protocol/localizer.hpp"
#include "protocol/messages.hpp"
#include "protocol/messagetypes.hpp"

namespace gdo {

using channel::Message;
using namespace std::chrono_literals;

namespace {

// The window answers the crash question with true; any value that reads as true means yes.
bool isYes(const Message& answer) {
    if (answer.is_boolean()) return answer.get<bool>();
    if (answer.is_number()) return answer.get<double>() != 0.0;
    if (answer.is_string() || answer.is_array() || answer.is_object()) return !answer.empty();
    return false;
}

}  // namespace

void GDOLauncher::enterLaunchGame() {
    if (!installLock) installLock = InstallLock::take(Patcher::installBaseFromEnvironment());
    platform::setEnvironmentVariable("GDO_PLAYCOOKIE", cookie.value());
    // The environment keeps the cookie, as the game needs it; no second copy stays.
    cookie.reset();
    platform::setEnvironmentVariable("GDO_GAMESERVER", gameserver.value());
    platform::GameProcess game = platform::GameProcess::start();

    sendOutput(protocol::Status{localizer::GUI_PlayGameFarewell});
    std::this_thread::sleep_for(250ms);
    sendOutput(protocol::Hide{});
    std::optional<int> exitStatus = game.poll();
    while (!exitStatus) {
        std::this_thread::sleep_for(1500ms);
        exitStatus = game.poll();
    }
    installLock.reset();

    if (*exitStatus == 0) {
        sendOutput(protocol::ClearPassword{});
        sendOutput(protocol::Show{});
        sendOutput(protocol::EnableControls{});
        credentials.reset();
        dontClearMessage = true;
        sendOutput(protocol::Status{localizer::GUI_PlayAgain});
        std::this_thread::sleep_for(1500ms);
        request("GetCredentials");
        return;
    }

    sendOutput(protocol::Show{});
    sendOutput(protocol::PlayRetry{});
    request(isYes(input.take()) ? "GetCredentials" : "Off");
}

}  // namespace gdo
