#include "gui/window_app.hpp"

namespace gdo {

int runWindow(int, char**, channel::QueueReceiver&, channel::QueueSender&) { return 0; }

}  // namespace gdo
