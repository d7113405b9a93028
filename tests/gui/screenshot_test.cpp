// The window on a real X display (Xvfb): the children where the layout puts them, and pictures
// of the window at rest and while patching, written to GDO_SCREENSHOT_DIR for people to look at.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QProgressBar>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

#include "gui/buttons.hpp"
#include "gui_test_main.hpp"
#include "window_harness.hpp"

using namespace gdo::gui;

namespace {

struct Placement {
    const char* field;
    QWidget* LauncherPanel::*widget;
    QRect geometry;
};

QString screenshotPath(const QString& name) {
    const QString dir = qEnvironmentVariable("GDO_SCREENSHOT_DIR", QDir::currentPath());
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

const char* SAMPLE_NEWS =
    R"(<html><body style="margin:6px 10px;font-family:Arial;color:#f4ecff;font-size:12px">
<div style="color:#ffd86e;font-weight:bold;font-size:13px">The Lantern Festival is here!</div>
<div style="margin-top:3px">Light a lantern in Glimmerdale square before the week is out and
Pellwick will reward you with a starlit cloak.</div>
<div style="margin-top:6px;color:#ffd86e;font-weight:bold;font-size:13px">Patch notes 1.2.6</div>
<div style="margin-top:3px">Faster patching and new art for the launcher.</div>
</body></html>)";

// Saves the window as Qt paints it (with its transparency) and as the X display shows it.
void savePictures(test::WindowHarness& window, const QString& name) {
    QTest::qWait(300);
    QVERIFY(window.frame().grab().save(screenshotPath(name + ".png")));
    QScreen* screen = window.frame().screen();
    const QPixmap shown = screen->grabWindow(0).copy(window.frame().frameGeometry());
    QVERIFY(shown.save(screenshotPath(name + "-on-screen.png")));
}

}  // namespace

class ScreenshotTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }

    void childrenFollowTheLayoutTable() {
        test::WindowHarness window;
        LauncherPanel& panel = window.panel();
        const QList<QWidget*> expectedOrder = {
            panel.xButton, panel.newsTitle, panel.news, panel.label,    panel.progress,
            panel.mButton, panel.ubox,      panel.pbox, panel.goButton, panel.versionLabel};
        QCOMPARE(window.childWidgets(), expectedOrder);
        const std::vector<std::pair<QWidget*, QRect>> table = {
            {panel.xButton, QRect(QPoint(740, 49), panel.xButton->normal.size())},
            {panel.newsTitle, QRect(180, 150, 100, 100)},
            {panel.news, QRect(67, 225, 300, 145)},
            {panel.label, QRect(548, 140, 187, 75)},
            {panel.progress, QRect(548, 200, 175, 15)},
            {panel.mButton, QRect(QPoint(685, 49), panel.mButton->normal.size())},
            {panel.ubox, QRect(515, 323, 214, 29)},
            {panel.pbox, QRect(515, 364, 214, 29)},
            {panel.goButton, QRect(QPoint(747, 345), panel.goButton->normal.size())},
            {panel.versionLabel, QRect(100, 130, 187, 23)},
        };
        for (const auto& [widget, geometry] : table) {
            QCOMPARE(widget->parentWidget(), &panel);
            QCOMPARE(widget->geometry(), geometry);
        }
        QCOMPARE(panel.pellwick->parentWidget(), panel.news);
        QCOMPARE(panel.pellwick->geometry(), QRect(206, 98, 213, 302));
        QCOMPARE(panel.geometry(), QRect(0, 0, 900, 680));
        for (ImageButton* button :
             {static_cast<ImageButton*>(panel.xButton), static_cast<ImageButton*>(panel.mButton),
              static_cast<ImageButton*>(panel.goButton)}) {
            QVERIFY(!button->normal.isNull() && !button->hover.isNull() &&
                    !button->depressed.isNull());
        }
    }

    void windowAtRest() {
        test::WindowHarness window;
        const QImage painted = window.frame().grab().toImage();
        QCOMPARE(painted.size(), QSize(900, 680));
        QCOMPARE(qAlpha(painted.pixel(2, 2)), 0);      // outside the rounded corner: the desktop
        QCOMPARE(qAlpha(painted.pixel(450, 670)), 0);  // below the hills
        QCOMPARE(qAlpha(painted.pixel(450, 250)), 255);
        savePictures(window, QStringLiteral("window-at-rest"));
    }

    void windowWhilePatching() {
        test::WindowHarness window;
        LauncherPanel& panel = window.panel();
        QSignalSpy loaded(panel.news, &QWebEngineView::loadFinished);
        panel.news->setHtml(QString::fromUtf8(SAMPLE_NEWS));
        QVERIFY(loaded.wait(10000));
        panel.ubox->setText(QStringLiteral("pellwick"));
        panel.pbox->setText(QStringLiteral("glimmer"));
        panel.goButton->Clicked();
        panel.SetStatusLabel(
            QStringLiteral("Updating file 12 of 61, data/zone0/asset0012.bin...\n"
                           "Downloading patch..."));
        panel.progress->setValue(57);
        panel.progress->show();
        savePictures(window, QStringLiteral("window-while-patching"));
    }
};

GDO_GUI_TEST_MAIN(ScreenshotTest)
#include "screenshot_test.moc"
