#include "window_harness.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include "protocol/localizer.hpp"

namespace gdo::gui::test {

WindowHarness::WindowHarness()
    : toWindow_(channel::MessageQueue::create()), fromWindow_(channel::MessageQueue::create()) {
    frame_ = std::make_unique<LauncherFrame>(QString::fromUtf8(localizer::GUI_WindowTitle),
                                             *toWindow_.receiver, *fromWindow_.sender);
    frame_->move(100, 100);
    [[maybe_unused]] const bool exposed = QTest::qWaitForWindowExposed(frame_.get());
}

WindowHarness::~WindowHarness() = default;

QTimer& WindowHarness::pollTimer() {
    return *panel().findChild<QTimer*>();
}

void WindowHarness::post(const channel::Message& message) {
    toWindow_.sender->put(message, std::chrono::milliseconds(500));
}

std::optional<channel::Message> WindowHarness::reply(std::chrono::milliseconds timeout) {
    QDeadlineTimer deadline(timeout.count());
    while (true) {
        if (auto message = fromWindow_.receiver->tryTake()) return message;
        if (deadline.hasExpired()) return std::nullopt;
        QTest::qWait(10);
    }
}

bool WindowHarness::drain(std::chrono::milliseconds timeout) {
    QDeadlineTimer deadline(timeout.count());
    while (!toWindow_.sender->empty()) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(10);
    }
    return true;
}

QList<QWidget*> WindowHarness::childWidgets() {
    return panel().findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
}

QString plainText(const QString& richText) {
    QTextDocument document;
    document.setHtml(richText);
    return document.toPlainText();
}

ModalScript::ModalScript(std::initializer_list<Action> actions)
    : actions_(actions), timer_(std::make_unique<QTimer>()) {
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { check(); });
    timer_->start(10);
}

ModalScript::~ModalScript() = default;

void ModalScript::check() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == lastSeen_ || done()) return;
    lastSeen_ = modal;
    actions_[next_++](modal);
}

void whenTrue(QObject* context, std::function<bool()> condition, std::function<void()> then,
              std::chrono::milliseconds limit) {
    auto* watch = new QTimer(context);
    QDeadlineTimer deadline(limit.count());
    QObject::connect(watch, &QTimer::timeout, watch, [=] {
        if (!condition() && !deadline.hasExpired()) return;
        watch->stop();
        watch->deleteLater();
        then();
    });
    watch->start(5);
}

void clickStandardButton(QWidget* dialog, int which) {
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        box->button(static_cast<QMessageBox::StandardButton>(which))->click();
        return;
    }
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    buttons->button(static_cast<QDialogButtonBox::StandardButton>(which))->click();
}

}  // namespace gdo::gui::test
