#include "launcher/launcher.hpp"

#include "net/login_connection.hpp"
#include "patcher/worker_thread.hpp"

namespace gdo {

GDOLauncher::GDOLauncher(channel::QueueReceiver& input_, channel::QueueSender& output_,
                         Endpoints endpoints_, std::optional<std::string> version_)
    : input(input_),
      output(output_),
      endpoints(std::move(endpoints_)),
      version(std::move(version_)) {
    setTransitions({
        {"Off", {"CheckForUpdates", "Off", "LaunchGame"}},
        {"CheckForUpdates", {"Patch", "Off"}},
        {"GetCredentials", {"SubmitCredentials", "Off"}},
        {"SubmitCredentials", {"LoginResponse", "Off"}},
        {"LoginResponse", {"GetCredentials", "GetTFACode", "Delayed", "LaunchGame", "Off"}},
        {"GetTFACode", {"SubmitTFACode", "GetCredentials", "Off"}},
        {"SubmitTFACode", {"LoginResponse", "Off"}},
        {"Delayed", {"CheckQueue", "Off"}},
        {"CheckQueue", {"LoginResponse", "Off"}},
        {"Patch", {"GetCredentials", "Off"}},
        {"LaunchGame", {"GetCredentials", "Off"}},
    });
    registerStates();
}

GDOLauncher::~GDOLauncher() = default;

void GDOLauncher::registerStates() {
    using Args = const StateArguments&;
    registerAction("enterCheckForUpdates", EnterAction([this](Args) { enterCheckForUpdates(); }));
    registerAction("enterPatch", EnterAction([this](Args) { enterPatch(); }));
    registerAction("exitPatch", ExitAction([this] { exitPatch(); }));
    registerAction("enterGetCredentials", EnterAction([this](Args) { enterGetCredentials(); }));
    registerAction("enterSubmitCredentials", EnterAction([this](Args arguments) {
                       enterSubmitCredentials(std::get<std::string>(arguments.at(0)),
                                              std::get<std::string>(arguments.at(1)));
                   }));
    registerAction("enterLoginResponse", EnterAction([this](Args) { enterLoginResponse(); }));
    registerAction("enterGetTFACode", EnterAction([this](Args) { enterGetTFACode(); }));
    registerAction("enterSubmitTFACode", EnterAction([this](Args) { enterSubmitTFACode(); }));
    registerAction("enterDelayed", EnterAction([this](Args arguments) {
                       enterDelayed(std::get<std::int64_t>(arguments.at(0)));
                   }));
    registerAction("enterCheckQueue", EnterAction([this](Args) { enterCheckQueue(); }));
    registerAction("enterLaunchGame", EnterAction([this](Args) { enterLaunchGame(); }));
}

void GDOLauncher::sendOutput(const channel::Message& message) {
    output.put(message, std::chrono::milliseconds(500));
}

}  // namespace gdo
