#pragma once

#include <QLabel>
#include <QPoint>
#include <QString>
#include <exception>
#include <optional>

#include "channel/message.hpp"
#include "channel/queue.hpp"
#include "gui/exception_hook.hpp"

class QLineEdit;
class QProgressBar;
class QWebEngineView;

namespace gdo::gui {

class LauncherFrame;
class XButton;
class MButton;
class GoButton;

// Everything inside the window: the background, the news, the status line and progress bar,
// the login fields and the three image buttons. It drags the frameless window, locks and
// unlocks the login controls, polls the launcher's messages and is the GUI process's exception
// hook.
class LauncherPanel : public QLabel {
    Q_OBJECT
public:
    static constexpr int LAUNCHER_DATA_CHECK_INTERVAL = 100;  // milliseconds between two polls
    static constexpr const char* LINEEDIT_CSS =
        "\nQLineEdit {\n    font-size: 13px;\n    border: none;\n    background-color: #181818;\n"
        "    color: white;\n}\n";
    static constexpr const char* LABEL_CSS =
        "\nQLabel\n{\n    color:white;\n    font-size: 13px;\n}\n";
    // The version label's own size: a version of up to eight characters fits its 187 pixels.
    static constexpr const char* VERSION_LABEL_CSS = "\nQLabel\n{\n    font-size: 12px;\n}\n";
    // The web engine's view class in place of the retired one; the page itself is made
    // transparent by NewsPage.
    static constexpr const char* NEWS_CSS = "QWebEngineView {background: transparent;}";

    // Builds the panel inside `parent`, reading `launcherToGui` and posting to `guiToLauncher`;
    // both belong to the caller.
    LauncherPanel(LauncherFrame* parent, channel::QueueReceiver& launcherToGui,
                  channel::QueueSender& guiToLauncher);

    // Shows `text`, as rich text, in the status label.
    void SetStatusLabel(const QString& text);
    // Unlocks (true) or locks (false) the user-name and password fields and the login button.
    void SetLoginControlsEditable(bool areEditable);
    // Return in either field: the login button's click.
    void OnEnterPressed();

    // One tick of the poll timer: takes at most one launcher message and hands it on to
    // HandleInput, which runs as soon as the tick has returned.
    void PollInput();
    // Handles one launcher message completely; returns after any dialog it opens has closed.
    void HandleInput(const channel::Message& message);

    // The exception hook: writes crash.txt and reports the failure through `input`.
    void handleException(std::exception_ptr failure);

    LauncherFrame* frame;
    XButton* xButton;
    QLabel* newsTitle;
    QWebEngineView* news;
    QLabel* pellwick;
    QLabel* label;
    QProgressBar* progress;
    MButton* mButton;
    QLineEdit* ubox;
    QLineEdit* pbox;
    GoButton* goButton;
    QLabel* versionLabel;
    bool dragging = false;
    QPoint lastMousePos;  // global position of the cursor at the last drag step
    channel::QueueSender& output;
    channel::QueueReceiver& input;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // Hands the mouse releases of the three text labels to mouseReleaseEvent.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* makeTextLabel(const QRect& geometry);
    void makeNewsView();
    void startPolling();
    void keepKeyboardAside();
    void giveKeyboardBack();

    void showError(const channel::Message& message);
    void showVersionUpdate(const channel::Message& message);
    void requestTwoStepCode(const channel::Message& message);
    void setProgress(const channel::Message& message);
    void askToRetry();

    void closeOnceNoticesAreDismissed(bool closeNow);

    std::optional<ExceptionHook> exceptionHook_;
    QLineEdit* keyboardField_ = nullptr;  // the field that had the keyboard when locked
    int openNotices_ = 0;                 // error dialogs and update notices on screen
    bool closeWhenDismissed_ = false;     // an exit came while one was on screen
};

}  // namespace gdo::gui
