#include "gui/frame.hpp"

#include <QApplication>
#include <QFont>
#include <QIcon>

#include "gui/panel.hpp"
#include "gui/resource_path.hpp"

namespace gdo::gui {
namespace {

QIcon launcherIcon() {
    QIcon icon;
    for (const int size : {48, 64, 128, 256}) {
        icon.addFile(resource_path(QStringLiteral("resources/icons/watch-icon-%1.png").arg(size)));
    }
    return icon;
}

}  // namespace

LauncherFrame::LauncherFrame(const QString& title, channel::QueueReceiver& input,
                             channel::QueueSender& output)
    : QMainWindow(nullptr, Qt::FramelessWindowHint) {
    setWindowTitle(title);
    resize(900, 680);
    setWindowIcon(launcherIcon());
    // Widgets with a style sheet take the application's font, not their parent's; the window is
    // the program's only one, so its font is the application's.
    QApplication::setFont(QFont(QString::fromLatin1(WINDOW_FONT_FAMILY)));
    setStyleSheet(QString::fromLatin1(LAUNCHER_CSS));
    setAttribute(Qt::WA_TranslucentBackground);
    panel = new LauncherPanel(this, input, output);
    show();
}

}  // namespace gdo::gui
