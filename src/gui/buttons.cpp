#include "gui/buttons.hpp"

#include <QLineEdit>
#include <chrono>

#include "channel/message.hpp"
#include "gui/frame.hpp"
#include "gui/panel.hpp"

namespace gdo::gui {

XButton::XButton(LauncherPanel& parent) : ImageButton(parent, QStringLiteral("XButton")) {}

void XButton::Clicked() {
    panel.frame->close();
}

MButton::MButton(LauncherPanel& parent) : ImageButton(parent, QStringLiteral("MButton")) {}

void MButton::Clicked() {
    // The button never sees the cursor leave once the window is gone, so it is reset here and
    // shows its normal image when the window comes back.
    showAtOnce(normal);
    panel.frame->setWindowState(Qt::WindowMinimized);
}

GoButton::GoButton(LauncherPanel& parent) : ImageButton(parent, QStringLiteral("GoButton")) {}

void GoButton::Clicked() {
    const std::string user = panel.ubox->text().toStdString();
    const std::string password = panel.pbox->text().toStdString();
    panel.output.put(channel::Message::array({user, password}), std::chrono::milliseconds(1000));
    panel.SetLoginControlsEditable(false);
}

}  // namespace gdo::gui
