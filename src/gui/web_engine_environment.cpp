#include "gui/web_engine_environment.hpp"

#include <QByteArray>
#include <QtGlobal>
#include <iostream>

#include "platform/platform.hpp"

namespace gdo::gui {

void prepareWebEngineEnvironment() {
    if (!platform::runningAsRoot()) return;
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", QByteArray("1"));
    std::cerr << ROOT_WARNING << std::endl;
}

}  // namespace gdo::gui
