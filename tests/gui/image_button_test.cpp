// The image buttons' event table, on a real button inside a real window.
#include "gui/image_button.hpp"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QTest>
#include <vector>

#include "gui/buttons.hpp"
#include "gui_test_main.hpp"
#include "window_harness.hpp"

using namespace gdo::gui;

namespace {

class CountingButton : public ImageButton {
public:
    explicit CountingButton(LauncherPanel& owner)
        : ImageButton(owner, QStringLiteral("GoButton")) {}
    void Clicked() override { ++clicks; }
    int clicks = 0;
};

// Counts the paints a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

enum Step {
    Enter,
    Leave,
    Press,
    Release,
    RightPress,
    RightRelease,
    MiddlePress,
    MiddleRelease,
    Lock,
    Unlock
};
enum Shown { Normal, Hover, Depressed, Other };

struct Row {
    const char* name;
    bool hoverPresent;
    bool depressedPresent;
    bool lockedAtStart;
    std::vector<Step> steps;
    Shown shown;
    bool isHovering;
    bool isDepressed;
    int clicks;
    bool lastStepPaintsAtOnce;
};

const std::vector<Row> ROWS = {
    {"enter shows hover at once", true, true, false, {Enter}, Hover, true, false, 0, true},
    {"enter without a hover image", false, true, false, {Enter}, Normal, true, false, 0, false},
    {"enter while locked", true, true, true, {Enter}, Normal, true, false, 0, false},
    {"leave shows normal at once",
     true,
     true,
     false,
     {Enter, Leave},
     Normal,
     false,
     false,
     0,
     true},
    {"press shows depressed, painted later",
     true,
     true,
     false,
     {Enter, Press},
     Depressed,
     true,
     true,
     0,
     false},
    {"press without a depressed image",
     true,
     false,
     false,
     {Enter, Press},
     Hover,
     true,
     true,
     0,
     false},
    {"leave while held keeps depressed",
     true,
     true,
     false,
     {Enter, Press, Leave},
     Depressed,
     false,
     true,
     0,
     false},
    {"press and release over it clicks",
     true,
     true,
     false,
     {Enter, Press, Release},
     Hover,
     true,
     false,
     1,
     true},
    {"release without a hover image",
     false,
     true,
     false,
     {Enter, Press, Release},
     Normal,
     true,
     false,
     1,
     true},
    {"release after leaving still clicks",
     true,
     true,
     false,
     {Enter, Press, Leave, Release},
     Normal,
     false,
     false,
     1,
     true},
    {"right button clicks",
     true,
     true,
     false,
     {Enter, RightPress, RightRelease},
     Hover,
     true,
     false,
     1,
     true},
    {"middle button clicks",
     true,
     true,
     false,
     {Enter, MiddlePress, MiddleRelease},
     Hover,
     true,
     false,
     1,
     true},
    {"press while locked", true, true, true, {Enter, Press}, Normal, true, false, 0, false},
    {"release while locked shows normal, no click",
     true,
     true,
     true,
     {Enter, Press, Release},
     Normal,
     true,
     false,
     0,
     true},
    {"locked between press and release",
     true,
     true,
     false,
     {Enter, Press, Lock, Release},
     Normal,
     true,
     true,
     0,
     true},
    {"still depressed after unlock: no hover",
     true,
     true,
     false,
     {Enter, Press, Lock, Release, Unlock, Leave, Enter},
     Normal,
     true,
     true,
     0,
     false},
    {"next click after unlock clears it",
     true,
     true,
     false,
     {Enter, Press, Lock, Release, Unlock, Press, Release},
     Hover,
     true,
     false,
     1,
     true},
};

void send(ImageButton& button, Step step) {
    const QPointF local(5, 5);
    const QPointF global = button.mapToGlobal(local);
    auto mouse = [&](QEvent::Type type, Qt::MouseButton which) {
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonPress ? Qt::MouseButtons(which) : Qt::NoButton;
        QMouseEvent event(type, local, global, which, held, Qt::NoModifier);
        QApplication::sendEvent(&button, &event);
    };
    switch (step) {
        case Enter: {
            QEnterEvent event(local, local, global);
            QApplication::sendEvent(&button, &event);
            break;
        }
        case Leave: {
            QEvent event(QEvent::Leave);
            QApplication::sendEvent(&button, &event);
            break;
        }
        case Press:
            mouse(QEvent::MouseButtonPress, Qt::LeftButton);
            break;
        case Release:
            mouse(QEvent::MouseButtonRelease, Qt::LeftButton);
            break;
        case RightPress:
            mouse(QEvent::MouseButtonPress, Qt::RightButton);
            break;
        case RightRelease:
            mouse(QEvent::MouseButtonRelease, Qt::RightButton);
            break;
        case MiddlePress:
            mouse(QEvent::MouseButtonPress, Qt::MiddleButton);
            break;
        case MiddleRelease:
            mouse(QEvent::MouseButtonRelease, Qt::MiddleButton);
            break;
        case Lock:
            button.enabled = false;
            break;
        case Unlock:
            button.enabled = true;
            break;
    }
}

Shown shownImage(const ImageButton& button) {
    const qint64 key = button.pixmap().cacheKey();
    if (key == button.hover.cacheKey()) return Hover;
    if (key == button.depressed.cacheKey()) return Depressed;
    if (key == button.normal.cacheKey()) return Normal;
    return Other;
}

}  // namespace

class ImageButtonTest : public QObject {
    Q_OBJECT
private slots:
    void eventTable() {
        test::WindowHarness window;
        for (const Row& row : ROWS) {
            CountingButton button(window.panel());
            button.move(400, 450);
            button.show();
            if (!row.hoverPresent) button.SetHoverBitmap(QPixmap());
            if (!row.depressedPresent) button.SetDepressedBitmap(QPixmap());
            button.enabled = !row.lockedAtStart;
            PaintCounter counter;
            button.installEventFilter(&counter);
            QCoreApplication::processEvents();

            int paintsBefore = 0;
            for (const Step step : row.steps) {
                QCoreApplication::processEvents();
                paintsBefore = counter.paints;
                send(button, step);
            }
            const bool paintedAtOnce = counter.paints > paintsBefore;

            const QByteArray at = QByteArray("row: ") + row.name;
            QVERIFY2(shownImage(button) == row.shown, at);
            QVERIFY2(button.isHovering == row.isHovering, at);
            QVERIFY2(button.isDepressed == row.isDepressed, at);
            QVERIFY2(button.clicks == row.clicks, at);
            QVERIFY2(paintedAtOnce == row.lastStepPaintsAtOnce, at);
            QVERIFY2(!window.panel().dragging, at);
        }
    }

    void takesItsSizeFromTheNormalImage() {
        test::WindowHarness window;
        CountingButton button(window.panel());
        QVERIFY(!button.normal.isNull());
        QCOMPARE(button.size(), button.normal.size());
        QCOMPARE(button.styleSheet(), QStringLiteral("background:transparent;"));
        QVERIFY(button.hasMouseTracking());
        QVERIFY(button.isEnabled());
    }

    void replacedImagesShowAtTheNextTransition() {
        test::WindowHarness window;
        CountingButton button(window.panel());
        QPixmap glow(button.normal.size());
        glow.fill(Qt::yellow);
        button.SetHoverBitmap(glow);
        QCOMPARE(button.pixmap().cacheKey(), button.normal.cacheKey());
        send(button, Enter);
        QCOMPARE(button.pixmap().cacheKey(), glow.cacheKey());
    }
};

GDO_GUI_TEST_MAIN(ImageButtonTest)
#include "image_button_test.moc"
