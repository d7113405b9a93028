#pragma once

#include <QMainWindow>
#include <QString>

#include "channel/queue.hpp"

namespace gdo::gui {

class LauncherPanel;

// The program's only window: frameless, translucent, 900 x 680, holding the panel that paints
// everything and carries every control. Built and shown by its constructor.
class LauncherFrame : public QMainWindow {
public:
    static constexpr const char* LAUNCHER_CSS =
        "\nQProgressBar\n{\n    color: white;\n}\nQMainWindow\n{\n    background: transparent;\n"
        "    font-family: Arial;\n}\n";

    // The window's font, named so that no fallback of the system's decides its widths; its
    // package is a dependency of the program's.
    static constexpr const char* WINDOW_FONT_FAMILY = "Liberation Sans";

    // `input` carries the launcher's messages to the window, `output` the player's answers
    // back. Both belong to the caller and must outlive the window.
    LauncherFrame(const QString& title, channel::QueueReceiver& input,
                  channel::QueueSender& output);

    LauncherPanel* panel;
};

}  // namespace gdo::gui
