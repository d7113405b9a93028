// The panel's side of the conversation with the launcher: one message per poll tick, each
// handled completely, dialogs included, before the tick returns.
#include <QLineEdit>
#include <QMetaObject>
#include <QProgressBar>
#include <QUrl>
#include <chrono>

#include "gui/browser.hpp"
#include "gui/dialogs.hpp"
#include "gui/frame.hpp"
#include "gui/message_elements.hpp"
#include "gui/panel.hpp"
#include "protocol/messages.hpp"
#include "protocol/messagetypes.hpp"

namespace gdo::gui {
namespace {

constexpr std::chrono::milliseconds SEND_TIMEOUT{1000};

// The code travels as ASCII text. Look-alike forms (full-width digits, for example) become
// their ASCII characters; anything else outside ASCII becomes "?", so the server refuses the
// code instead of the window failing.
std::string asciiCode(const QString& entered) {
    std::string code;
    for (const uint c : entered.normalized(QString::NormalizationForm_KC).toUcs4()) {
        code += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return code;
}

}  // namespace

void LauncherPanel::PollInput() {
    std::optional<channel::Message> message = input.tryTake();
    if (!message) return;
    // Handled right after this tick returns rather than inside it: Qt does not fire a timer
    // again while its own tick is still running, so a dialog opened inside the tick would stop
    // the poll until it closed.
    QMetaObject::invokeMethod(
        this, [this, taken = std::move(*message)] { HandleInput(taken); }, Qt::QueuedConnection);
}

void LauncherPanel::HandleInput(const channel::Message& message) {
    const std::optional<long long> code = protocol::typeCode(message);
    if (!code) return;
    switch (*code) {
        case messagetypes::LAUNCHER_ERROR:
            showError(message);
            break;
        case messagetypes::LAUNCHER_VERSION_UPDATE:
            showVersionUpdate(message);
            break;
        case messagetypes::LAUNCHER_REQUEST_TFA:
            requestTwoStepCode(message);
            break;
        case messagetypes::LAUNCHER_STATUS:
            SetStatusLabel(QString::fromStdString(readMessage<protocol::Status>(message).text));
            break;
        case messagetypes::LAUNCHER_PROGRESS:
            setProgress(message);
            break;
        case messagetypes::LAUNCHER_PLAY_RETRY:
            askToRetry();
            break;
        case messagetypes::LAUNCHER_ENABLE_CONTROLS:
            SetLoginControlsEditable(true);
            break;
        case messagetypes::LAUNCHER_CLEAR_PASSWORD:
            pbox->clear();
            break;
        case messagetypes::LAUNCHER_HIDE:
            frame->hide();
            break;
        case messagetypes::LAUNCHER_SHOW:
            frame->show();
            break;
        case messagetypes::LAUNCHER_EXIT:
            closeOnceNoticesAreDismissed(true);
            break;
        default:
            break;
    }
}

// The launcher ends its run right after some notices (an unreadable login reply, a newer
// launcher): closing at once would take the notice away before the player could read it. So an
// exit that comes while an error dialog or the update notice is on screen waits for the last of
// them to be dismissed.
void LauncherPanel::closeOnceNoticesAreDismissed(bool closeNow) {
    closeWhenDismissed_ = closeWhenDismissed_ || closeNow;
    if (closeWhenDismissed_ && openNotices_ == 0) frame->close();
}

void LauncherPanel::showError(const channel::Message& message) {
    const auto notice = readMessage<protocol::ErrorNotice>(message);
    ++openNotices_;
    showErrorDialog(this, QString::fromStdString(notice.text));
    --openNotices_;
    if (notice.closeWindow) frame->close();
    SetLoginControlsEditable(true);
    closeOnceNoticesAreDismissed(false);
}

void LauncherPanel::showVersionUpdate(const channel::Message& message) {
    const auto update = readMessage<protocol::VersionUpdate>(message);
    const QString version = QString::fromStdString(update.version);
    std::optional<QString> releaseNotes;
    if (update.releaseNotes) releaseNotes = QString::fromStdString(*update.releaseNotes);
    const QUrl download(QString::fromStdString(update.downloadUrl));
    ++openNotices_;
    showUpdateNotice(this, version, releaseNotes);
    --openNotices_;
    openInBrowser(download);
    frame->close();
}

void LauncherPanel::requestTwoStepCode(const channel::Message& message) {
    const auto request = readMessage<protocol::TwoStepRequest>(message);
    const std::optional<QString> entered =
        askTwoStepCode(this, QString::fromStdString(request.banner));
    if (entered) {
        output.put(channel::Message(asciiCode(*entered)), SEND_TIMEOUT);
        return;
    }
    output.put(channel::Message(nullptr), SEND_TIMEOUT);
    SetLoginControlsEditable(true);
}

void LauncherPanel::setProgress(const channel::Message& message) {
    const std::optional<int> percent = readMessage<protocol::Progress>(message).percent;
    if (percent == protocol::Progress::HIDDEN) {
        progress->hide();
        return;
    }
    progress->show();
    // QProgressBar keeps its value when given one outside its range.
    if (percent) progress->setValue(*percent);
}

void LauncherPanel::askToRetry() {
    if (askToPlayAgain(this)) {
        output.put(channel::Message(true), SEND_TIMEOUT);
        return;
    }
    frame->close();
}

}  // namespace gdo::gui
