#include "gui/web_engine_environment.hpp"

#include <QByteArray>
#include <QtGlobal>

#include "platform/platform.hpp"

namespace gdo::gui {

void prepareWebEngineEnvironment() {
    if (platform::runningAsRoot()) qputenv("QTWEBENGINE_DISABLE_SANDBOX", QByteArray("1"));
}

}  // namespace gdo::gui
