#pragma once

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "channel/queue.hpp"
#include "gui/frame.hpp"
#include "gui/panel.hpp"

class QTimer;

namespace gdo::gui::test {

// A real launcher window on real queues; the test plays the launcher process.
class WindowHarness {
public:
    WindowHarness();
    ~WindowHarness();

    LauncherFrame& frame() { return *frame_; }
    LauncherPanel& panel() { return *frame_->panel; }
    QTimer& pollTimer();

    // Posts `message` as the launcher does.
    void post(const channel::Message& message);
    // The next message the window posted, waiting up to `timeout` while events run.
    std::optional<channel::Message> reply(
        std::chrono::milliseconds timeout = std::chrono::milliseconds(300));
    // Runs events until the window has taken every posted message and handled the last one.
    bool drain(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    // The panel's children that are widgets, in the order Qt keeps them.
    QList<QWidget*> childWidgets();

private:
    channel::MessageQueue toWindow_;
    channel::MessageQueue fromWindow_;
    std::unique_ptr<LauncherFrame> frame_;
};

// The text a rich-text status label shows, markup removed.
QString plainText(const QString& richText);

// Runs `action` on each modal dialog as it opens, one action per dialog, in order.
class ModalScript {
public:
    using Action = std::function<void(QWidget*)>;
    explicit ModalScript(std::initializer_list<Action> actions);
    ~ModalScript();
    bool done() const { return next_ >= actions_.size(); }

private:
    void check();
    std::vector<Action> actions_;
    std::size_t next_ = 0;
    QPointer<QWidget> lastSeen_;  // cleared when that dialog is gone
    std::unique_ptr<QTimer> timer_;
};

// Runs `then` once `condition` holds, or once `limit` has passed, checking every 5 ms while
// events run; `context` (a dialog, say) ends the watch early when it goes away.
void whenTrue(QObject* context, std::function<bool()> condition, std::function<void()> then,
              std::chrono::milliseconds limit = std::chrono::milliseconds(3000));

// Presses the standard button `which` of a message box or of a dialog with a button box.
void clickStandardButton(QWidget* dialog, int which);

}  // namespace gdo::gui::test
