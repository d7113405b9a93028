#include "gui/panel.hpp"

#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>
#include <QProgressBar>
#include <QTimer>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "common/crash_report.hpp"
#include "config/settings.hpp"
#include "gui/browser.hpp"
#include "gui/buttons.hpp"
#include "gui/frame.hpp"
#include "gui/news_page.hpp"
#include "gui/news_view.hpp"
#include "gui/resource_path.hpp"
#include "protocol/localizer.hpp"
#include "protocol/messages.hpp"

namespace gdo::gui {
namespace {

QLineEdit* makeField(QWidget* parent, const QRect& geometry) {
    auto* field = new QLineEdit(parent);
    field->setGeometry(geometry);
    field->setStyleSheet(QString::fromLatin1(LauncherPanel::LINEEDIT_CSS));
    return field;
}

// The bar in the artwork's colours: a dark trough under the white percentage, a gold fill.
QPalette progressColours(QPalette palette) {
    palette.setColor(QPalette::Base, QColor(0x12, 0x0d, 0x2e));
    palette.setColor(QPalette::Window, QColor(0x12, 0x0d, 0x2e));
    palette.setColor(QPalette::Highlight, QColor(0xd9, 0x99, 0x3c));
    return palette;
}

// Locked controls are drawn faded into the background, leaving their style sheets to the
// unlocked look.
constexpr qreal LOCKED_OPACITY = 0.4;

void showLocked(QWidget* control, bool locked) {
    if (!locked) {
        control->setGraphicsEffect(nullptr);
        return;
    }
    auto* fade = new QGraphicsOpacityEffect(control);
    fade->setOpacity(LOCKED_OPACITY);
    control->setGraphicsEffect(fade);
}

}  // namespace

LauncherPanel::LauncherPanel(LauncherFrame* parent, channel::QueueReceiver& launcherToGui,
                             channel::QueueSender& guiToLauncher)
    : QLabel(parent), frame(parent), output(guiToLauncher), input(launcherToGui) {
    setMouseTracking(true);
    resize(900, 680);

    xButton = new XButton(*this);
    xButton->move(740, 49);
    setPixmap(QPixmap(resource_path(QStringLiteral("resources/Background.png"))));

    newsTitle = makeTextLabel(QRect(180, 150, 100, 100));
    newsTitle->setText(QStringLiteral("<h1>News</h1>"));

    makeNewsView();

    label = makeTextLabel(QRect(548, 140, 187, 75));
    label->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    label->setWordWrap(true);

    progress = new QProgressBar(this);
    progress->setGeometry(548, 200, 175, 15);
    progress->setRange(0, 100);
    progress->setPalette(progressColours(progress->palette()));

    mButton = new MButton(*this);
    mButton->move(685, 49);

    ubox = makeField(this, QRect(515, 323, 214, 29));
    pbox = makeField(this, QRect(515, 364, 214, 29));
    pbox->setEchoMode(QLineEdit::Password);

    goButton = new GoButton(*this);
    goButton->move(747, 345);

    dragging = false;
    connect(ubox, &QLineEdit::returnPressed, this, &LauncherPanel::OnEnterPressed);
    connect(pbox, &QLineEdit::returnPressed, this, &LauncherPanel::OnEnterPressed);

    startPolling();

    versionLabel = makeTextLabel(QRect(100, 130, 187, 23));
    versionLabel->setStyleSheet(QString::fromLatin1(LABEL_CSS) +
                                QString::fromLatin1(VERSION_LABEL_CSS));
    versionLabel->setText(QString::fromStdString(localizer::versionLabel(settings::Version)));

    exceptionHook_.emplace(
        [this](std::exception_ptr failure) { handleException(std::move(failure)); });

    ubox->setFocus();
    show();
    progress->hide();
}

QLabel* LauncherPanel::makeTextLabel(const QRect& geometry) {
    auto* text = new QLabel(this);
    text->setGeometry(geometry);
    text->setStyleSheet(QString::fromLatin1(LABEL_CSS));
    text->installEventFilter(this);
    return text;
}

void LauncherPanel::makeNewsView() {
    auto* view = new NewsView(this);
    news = view;
    const QUrl newsPage(QString::fromStdString(settings::builtInEndpoints().newsPageUrl()));
    auto* page = new NewsPage(settings::builtInEndpoints().trust, newsPage, news);
    news->setPage(page);
    news->setGeometry(67, 225, 300, 145);
    news->setStyleSheet(QString::fromLatin1(NEWS_CSS));
    // A page that cannot be loaded leaves the view empty, not filled with the engine's own
    // error page.
    page->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    // The engine would otherwise move the focus into the page whenever it loads one.
    page->settings()->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    connect(page, &NewsPage::linkClicked, this, [](const QUrl& url) { openInBrowser(url); });
    connect(view, &NewsView::linkChosen, this, [](const QUrl& url) { openInBrowser(url); });
    news->load(newsPage);

    pellwick = new QLabel(news);
    pellwick->setGeometry(206, 98, 213, 302);
    pellwick->setPixmap(QPixmap(resource_path(QStringLiteral("resources/Pellwick.png"))));
}

void LauncherPanel::startPolling() {
    auto* timer = new QTimer(this);
    timer->setInterval(LAUNCHER_DATA_CHECK_INTERVAL);
    connect(timer, &QTimer::timeout, this, &LauncherPanel::PollInput);
    timer->start();
}

void LauncherPanel::SetStatusLabel(const QString& text) {
    label->setText(QStringLiteral("<p style='line-height: 25px;'>%1</p>").arg(text));
}

void LauncherPanel::SetLoginControlsEditable(bool areEditable) {
    if (!areEditable) keepKeyboardAside();
    ubox->setEnabled(areEditable);
    pbox->setEnabled(areEditable);
    goButton->enabled = areEditable;
    for (QWidget* control : {static_cast<QWidget*>(ubox), static_cast<QWidget*>(pbox),
                             static_cast<QWidget*>(goButton)}) {
        showLocked(control, !areEditable);
    }
    if (areEditable) {
        giveKeyboardBack();
        progress->hide();
        SetStatusLabel(QString());
    }
}

// A disabled field that has the focus hands it on to the next widget that takes it; so it is
// taken away first, kept nowhere while the controls are locked and remembered for unlocking.
void LauncherPanel::keepKeyboardAside() {
    QWidget* current = frame->focusWidget();
    if (current != ubox && current != pbox) return;
    keyboardField_ = static_cast<QLineEdit*>(current);
    current->clearFocus();
}

void LauncherPanel::giveKeyboardBack() {
    QLineEdit* field = keyboardField_;
    if (field == nullptr) {
        const QWidget* current = frame->focusWidget();
        if (current == ubox || current == pbox) return;  // the player is typing there
        field = ubox->text().isEmpty() ? ubox : pbox;
    }
    keyboardField_ = nullptr;
    field->setFocus();
}

void LauncherPanel::OnEnterPressed() {
    goButton->Clicked();
}

void LauncherPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    lastMousePos = event->globalPosition().toPoint();
    dragging = true;
}

void LauncherPanel::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging) return;
    const QPoint now = event->globalPosition().toPoint();
    frame->move(frame->pos() + (now - lastMousePos));
    lastMousePos = now;
}

void LauncherPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    dragging = false;
}

void LauncherPanel::leaveEvent(QEvent*) {
    dragging = false;
}

bool LauncherPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        mouseReleaseEvent(static_cast<QMouseEvent*>(event));
        return true;
    }
    return QLabel::eventFilter(watched, event);
}

void LauncherPanel::handleException(std::exception_ptr failure) {
    // Without a report the player is not told either, as in the launcher process: the window
    // stays open and the failure is only written to standard error.
    if (!reportCrash(std::move(failure), "Launcher-Window")) return;
    const protocol::ErrorNotice crashed{.text = localizer::ERR_UnknownTraceback,
                                        .closeWindow = true};
    input.postToSelf(crashed.toMessage());
}

}  // namespace gdo::gui
