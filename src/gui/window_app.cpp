#include "gui/window_app.hpp"

#include "gui/frame.hpp"
#include "gui/guarded_application.hpp"
#include "gui/web_engine_environment.hpp"
#include "protocol/localizer.hpp"

namespace gdo {

int runWindow(int argc, char** argv, channel::QueueReceiver& input, channel::QueueSender& output) {
    gui::prepareWebEngineEnvironment();
    gui::GuardedApplication application(argc, argv);
    gui::LauncherFrame frame(QString::fromUtf8(localizer::GUI_WindowTitle), input, output);
    return application.exec();
}

}  // namespace gdo
