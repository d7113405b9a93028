// The panel: its settings after construction, the window drag, the login controls, Return,
// the three buttons' actions and the news view's links.
#include <QApplication>
#include <QDesktopServices>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <vector>

#include "config/settings.hpp"
#include "gui/buttons.hpp"
#include "gui/news_page.hpp"
#include "gui/news_view.hpp"
#include "gui_test_main.hpp"
#include "protocol/localizer.hpp"
#include "window_harness.hpp"

using namespace gdo::gui;
using gdo::channel::Message;

namespace {

// Collects the addresses handed to the desktop's browser.
class BrowserRecorder : public QObject {
    Q_OBJECT
public:
    BrowserRecorder() {
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open");
    }
    ~BrowserRecorder() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

// The centre of the element `id` in the page's view, waiting while events run.
QPoint linkCentre(QWebEnginePage* page, const QString& id) {
    QPoint centre;
    bool done = false;
    page->runJavaScript(
        QStringLiteral("(() => { const r = document.getElementById('%1').getBoundingClientRect();"
                       " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
            .arg(id),
        [&](const QVariant& value) {
            const QVariantList xy = value.toList();
            if (xy.size() == 2) centre = QPoint(xy[0].toInt(), xy[1].toInt());
            done = true;
        });
    [[maybe_unused]] const bool answered = QTest::qWaitFor([&] { return done; }, 5000);
    return centre;
}

enum Target { Panel, StatusLabel, NewsTitle, VersionLabel, GoButtonTarget };
enum Kind { Press, Move, Release, Leave };

struct MouseStep {
    Target target;
    Kind kind;
    Qt::MouseButton button;
    QPoint global;  // relative to where the drag began
};

struct DragRow {
    const char* name;
    std::vector<MouseStep> steps;
    QPoint moved;  // the window's displacement at the end
    bool dragging;
};

const QPoint START(400, 300);

const std::vector<DragRow> DRAG_ROWS = {
    {"left press and move drags by the delta",
     {{Panel, Press, Qt::LeftButton, {0, 0}}, {Panel, Move, Qt::NoButton, {30, -12}}},
     {30, -12},
     true},
    {"successive moves add up",
     {{Panel, Press, Qt::LeftButton, {0, 0}},
      {Panel, Move, Qt::NoButton, {5, 5}},
      {Panel, Move, Qt::NoButton, {-20, 40}}},
     {-20, 40},
     true},
    {"move without a press does nothing", {{Panel, Move, Qt::NoButton, {30, 30}}}, {0, 0}, false},
    {"right press starts no drag",
     {{Panel, Press, Qt::RightButton, {0, 0}}, {Panel, Move, Qt::NoButton, {30, 30}}},
     {0, 0},
     false},
    {"right press and release during a drag change nothing",
     {{Panel, Press, Qt::LeftButton, {0, 0}},
      {Panel, Press, Qt::RightButton, {10, 0}},
      {Panel, Release, Qt::RightButton, {10, 0}},
      {Panel, Move, Qt::NoButton, {10, 10}}},
     {10, 10},
     true},
    {"left release ends the drag",
     {{Panel, Press, Qt::LeftButton, {0, 0}},
      {Panel, Move, Qt::NoButton, {7, 3}},
      {Panel, Release, Qt::LeftButton, {7, 3}},
      {Panel, Move, Qt::NoButton, {50, 50}}},
     {7, 3},
     false},
    {"left release over the status label ends the drag",
     {{Panel, Press, Qt::LeftButton, {0, 0}},
      {StatusLabel, Release, Qt::LeftButton, {0, 0}},
      {Panel, Move, Qt::NoButton, {50, 50}}},
     {0, 0},
     false},
    {"left release over the news heading ends the drag",
     {{Panel, Press, Qt::LeftButton, {0, 0}}, {NewsTitle, Release, Qt::LeftButton, {0, 0}}},
     {0, 0},
     false},
    {"left release over the version label ends the drag",
     {{Panel, Press, Qt::LeftButton, {0, 0}}, {VersionLabel, Release, Qt::LeftButton, {0, 0}}},
     {0, 0},
     false},
    {"leave ends the drag",
     {{Panel, Press, Qt::LeftButton, {0, 0}},
      {Panel, Leave, Qt::NoButton, {0, 0}},
      {Panel, Move, Qt::NoButton, {40, 40}}},
     {0, 0},
     false},
    {"a press on an image button never drags",
     {{GoButtonTarget, Press, Qt::LeftButton, {0, 0}}, {Panel, Move, Qt::NoButton, {25, 25}}},
     {0, 0},
     false},
};

QWidget* targetOf(LauncherPanel& panel, Target target) {
    switch (target) {
        case Panel:
            return &panel;
        case StatusLabel:
            return panel.label;
        case NewsTitle:
            return panel.newsTitle;
        case VersionLabel:
            return panel.versionLabel;
        case GoButtonTarget:
            return panel.goButton;
    }
    return nullptr;
}

void sendMouse(QWidget* target, const MouseStep& step) {
    const QPointF global = QPointF(START + step.global);
    const QPointF local = target->mapFromGlobal(global);
    if (step.kind == Leave) {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(target, &event);
        return;
    }
    const QEvent::Type type = step.kind == Press  ? QEvent::MouseButtonPress
                              : step.kind == Move ? QEvent::MouseMove
                                                  : QEvent::MouseButtonRelease;
    const Qt::MouseButtons held = step.kind == Press ? Qt::MouseButtons(step.button) : Qt::NoButton;
    QMouseEvent event(type, local, global, step.button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

bool controlsEditable(LauncherPanel& panel) {
    return panel.ubox->isEnabled() && panel.pbox->isEnabled() && panel.goButton->enabled;
}

bool controlsLocked(LauncherPanel& panel) {
    return !panel.ubox->isEnabled() && !panel.pbox->isEnabled() && !panel.goButton->enabled;
}

void clickButton(QWidget* button, Qt::MouseButton which = Qt::LeftButton) {
    QTest::mousePress(button, which, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseRelease(button, which, Qt::NoModifier, QPoint(10, 10));
}

}  // namespace

class PanelTest : public QObject {
    Q_OBJECT
private slots:
    void frameAndPanelAfterConstruction() {
        test::WindowHarness window;
        LauncherFrame& frame = window.frame();
        LauncherPanel& panel = window.panel();
        QCOMPARE(frame.windowFlags() & ~Qt::Window, Qt::WindowFlags(Qt::FramelessWindowHint));
        QCOMPARE(frame.windowTitle(), QStringLiteral("Glimmerdale Online Launcher"));
        QCOMPARE(frame.size(), QSize(900, 680));
        QVERIFY(frame.testAttribute(Qt::WA_TranslucentBackground));
        QCOMPARE(frame.styleSheet(), QString::fromLatin1(LauncherFrame::LAUNCHER_CSS));
        QCOMPARE(frame.windowIcon().availableSizes(),
                 QList<QSize>({{48, 48}, {64, 64}, {128, 128}, {256, 256}}));
        QVERIFY(frame.centralWidget() != &panel);
        QVERIFY(frame.isVisible());

        QCOMPARE(panel.geometry(), QRect(0, 0, 900, 680));
        QVERIFY(panel.hasMouseTracking());
        QCOMPARE(panel.pixmap().size(), QSize(900, 680));
        QCOMPARE(panel.frame, &frame);
        QVERIFY(!panel.dragging);
        QVERIFY(panel.progress->isHidden());
        QCOMPARE(panel.progress->minimum(), 0);
        QCOMPARE(panel.progress->maximum(), 100);
        QVERIFY(test::plainText(panel.label->text()).isEmpty());
        QCOMPARE(panel.label->alignment(), Qt::AlignTop | Qt::AlignHCenter);
        QVERIFY(panel.label->wordWrap());
        QCOMPARE(panel.newsTitle->text(), QStringLiteral("<h1>News</h1>"));
        for (QLabel* text : {panel.newsTitle, panel.label}) {
            QCOMPARE(text->styleSheet(), QString::fromLatin1(LauncherPanel::LABEL_CSS));
        }
        QCOMPARE(panel.versionLabel->styleSheet(),
                 QString::fromLatin1(LauncherPanel::LABEL_CSS) +
                     QString::fromLatin1(LauncherPanel::VERSION_LABEL_CSS));
        for (QLineEdit* field : {panel.ubox, panel.pbox}) {
            QCOMPARE(field->styleSheet(), QString::fromLatin1(LauncherPanel::LINEEDIT_CSS));
            QVERIFY(field->text().isEmpty());
            QVERIFY(field->isEnabled());
        }
        QCOMPARE(panel.ubox->echoMode(), QLineEdit::Normal);
        QCOMPARE(panel.pbox->echoMode(), QLineEdit::Password);
        QVERIFY(panel.goButton->enabled);
        QCOMPARE(panel.versionLabel->text(),
                 QString::fromStdString(gdo::localizer::versionLabel(gdo::settings::Version)));
        QCOMPARE(panel.pellwick->parentWidget(), panel.news);
        QVERIFY(!panel.pellwick->pixmap().isNull());
        QCOMPARE(panel.news->page()->requestedUrl().toString(),
                 QString::fromStdString(gdo::settings::builtInEndpoints().newsPageUrl()));
    }

    void dragTable() {
        test::WindowHarness window;
        for (const DragRow& row : DRAG_ROWS) {
            window.panel().dragging = false;
            const QPoint before = window.frame().pos();
            for (const MouseStep& step : row.steps)
                sendMouse(targetOf(window.panel(), step.target), step);
            const QByteArray at = QByteArray("row: ") + row.name;
            QVERIFY2(window.frame().pos() - before == row.moved, at);
            QVERIFY2(window.panel().dragging == row.dragging, at);
        }
    }

    void lockingAndUnlocking() {
        test::WindowHarness window;
        LauncherPanel& panel = window.panel();
        panel.SetStatusLabel(QStringLiteral("Checking..."));
        panel.progress->show();

        panel.SetLoginControlsEditable(false);
        QVERIFY(controlsLocked(panel));
        QVERIFY(panel.goButton->isEnabled());  // the widget itself stays enabled
        QVERIFY(panel.progress->isVisible());
        QCOMPARE(test::plainText(panel.label->text()), QStringLiteral("Checking..."));

        panel.SetLoginControlsEditable(true);
        QVERIFY(controlsEditable(panel));
        QVERIFY(panel.progress->isHidden());
        QVERIFY(test::plainText(panel.label->text()).isEmpty());
    }

    void statusLabelShowsRichText() {
        test::WindowHarness window;
        LauncherPanel& panel = window.panel();
        panel.SetStatusLabel(QStringLiteral("Updating <b>x</b>\nnow"));
        QCOMPARE(panel.label->text(),
                 QStringLiteral("<p style='line-height: 25px;'>Updating <b>x</b>\nnow</p>"));
        QCOMPARE(test::plainText(panel.label->text()), QStringLiteral("Updating x now"));
    }

    void returnAndTheLoginButtonPostTheCredentials() {
        struct Case {
            const char* name;
            std::function<void(LauncherPanel&)> submit;
        };
        const std::vector<Case> cases = {
            {"Return in the password field",
             [](LauncherPanel& p) { QTest::keyClick(p.pbox, Qt::Key_Return); }},
            {"Return in the user-name field",
             [](LauncherPanel& p) { QTest::keyClick(p.ubox, Qt::Key_Enter); }},
            {"left click on the login button", [](LauncherPanel& p) { clickButton(p.goButton); }},
            {"right click on the login button",
             [](LauncherPanel& p) { clickButton(p.goButton, Qt::RightButton); }},
        };
        for (const Case& c : cases) {
            test::WindowHarness window;
            LauncherPanel& panel = window.panel();
            panel.ubox->setText(QStringLiteral(" Wren Æsc "));
            panel.pbox->setText(QStringLiteral("p\u00e4ss word"));
            c.submit(panel);
            const QByteArray at = QByteArray("case: ") + c.name;
            QVERIFY2(window.reply() == Message::array({" Wren \u00c6sc ", "p\u00e4ss word"}), at);
            QVERIFY2(controlsLocked(panel), at);

            c.submit(panel);  // locked: nothing more is sent
            QVERIFY2(!window.reply(), at);
        }
    }

    void emptyFieldsPostTwoEmptyTexts() {
        test::WindowHarness window;
        clickButton(window.panel().goButton);
        QCOMPARE(window.reply(), std::optional<Message>(Message::array({"", ""})));
        QVERIFY(controlsLocked(window.panel()));
    }

    void closeButtonClosesTheWindow() {
        test::WindowHarness window;
        clickButton(window.panel().xButton);
        QVERIFY(!window.frame().isVisible());
    }

    void minimizeButtonMinimizesAndComesBackNormal() {
        test::WindowHarness window;
        window.frame().setWindowState(Qt::WindowMaximized);
        MButton* button = window.panel().mButton;
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(button, &enter);
        QCOMPARE(button->pixmap().cacheKey(), button->hover.cacheKey());
        clickButton(button);
        QCOMPARE(window.frame().windowState(), Qt::WindowMinimized);
        window.frame().showNormal();
        QCOMPARE(button->pixmap().cacheKey(), button->normal.cacheKey());
    }

    void newsLinksOpenInTheBrowser() {
        test::WindowHarness window;
        BrowserRecorder browser;
        QWebEngineView* news = window.panel().news;
        QSignalSpy loaded(news, &QWebEngineView::loadFinished);
        news->setHtml(
            QStringLiteral(
                "<html><body style='line-height:30px'>"
                "<a id='site' href='https://news.glimmerdale.example/news/lantern'>site</a>"
                "<a id='away' href='http://elsewhere.example/a?b=c'>away</a>"
                "<a id='blank' target='_blank' href='https://news.glimmerdale.example/tab'>tab</a>"
                "<a id='local' href='file:///etc/passwd'>local</a>"
                "</body></html>"),
            QUrl(QStringLiteral("https://news.glimmerdale.example/news/launcher")));
        QVERIFY(loaded.wait(10000));
        const QUrl page = news->url();

        // Clicked as the player does: links that scripts click are refused.
        QWidget* content = news->focusProxy();
        QVERIFY(content);
        for (const char* id : {"site", "away", "blank", "local"}) {
            const QPoint centre = linkCentre(news->page(), QLatin1String(id));
            QVERIFY(!centre.isNull());
            QTest::mouseClick(content, Qt::LeftButton, Qt::NoModifier, centre);
            QTest::qWait(200);
        }
        QTRY_COMPARE_WITH_TIMEOUT(browser.opened.size(), 3, 10000);
        QTest::qWait(300);
        QCOMPARE(browser.opened,
                 QList<QUrl>({QUrl(QStringLiteral("https://news.glimmerdale.example/news/lantern")),
                              QUrl(QStringLiteral("http://elsewhere.example/a?b=c")),
                              QUrl(QStringLiteral("https://news.glimmerdale.example/tab"))}));
        QCOMPARE(news->url(), page);
    }

    // The right-click menu holds only what works in a launcher: copying what is selected, and
    // opening a link in the browser.
    void newsMenuOffersOnlyCopyAndTheBrowser() {
        test::WindowHarness window;
        BrowserRecorder browser;
        QWebEngineView* news = window.panel().news;
        QSignalSpy loaded(news, &QWebEngineView::loadFinished);
        news->setHtml(QStringLiteral("<html><body style='line-height:30px'>"
                                     "<span id='words'>Lanterns tonight</span><br>"
                                     "<a id='link' href='https://news.glimmerdale.example/l'>l</a>"
                                     "</body></html>"),
                      QUrl(QStringLiteral("https://news.glimmerdale.example/news/launcher")));
        QVERIFY(loaded.wait(10000));
        QWidget* content = news->focusProxy();
        QVERIFY(content);
        auto menuAt = [&](const QString& id) {
            QTest::mouseClick(content, Qt::RightButton, Qt::NoModifier,
                              linkCentre(news->page(), id));
            QMenu* menu = nullptr;
            [[maybe_unused]] const bool shown = QTest::qWaitFor(
                [&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); },
                5000);
            return menu;
        };
        auto texts = [](QMenu* menu) {
            QStringList shown;
            for (QAction* action : menu->actions()) {
                if (!action->isSeparator()) shown << action->text();
            }
            return shown;
        };

        QMenu* onLink = menuAt(QStringLiteral("link"));
        QVERIFY(onLink);
        QCOMPARE(texts(onLink), QStringList({QString::fromLatin1(NewsView::OPEN_LINK_TEXT)}));
        onLink->actions().first()->trigger();
        onLink->close();
        QTRY_COMPARE_WITH_TIMEOUT(
            browser.opened,
            QList<QUrl>({QUrl(QStringLiteral("https://news.glimmerdale.example/l"))}), 3000);

        news->page()->runJavaScript(
            QStringLiteral("getSelection().selectAllChildren(document.getElementById('words'))"));
        QTest::qWait(200);
        QMenu* onWords = menuAt(QStringLiteral("words"));
        QVERIFY(onWords);
        QCOMPARE(texts(onWords).size(), 1);
        QCOMPARE(onWords->actions().first(), news->pageAction(QWebEnginePage::Copy));
        onWords->close();
    }
};

GDO_GUI_TEST_MAIN(PanelTest)
#include "panel_test.moc"
