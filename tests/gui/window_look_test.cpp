// How the window looks and takes the keyboard: the version label's font, the locked controls,
// where the keyboard focus goes, and the demo news page under the mascot.
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "gui/buttons.hpp"
#include "gui_test_main.hpp"
#include "protocol/localizer.hpp"
#include "window_harness.hpp"

using namespace gdo::gui;

namespace {

// The mean brightness (0 to 255) of `area` of `image`.
double brightness(const QImage& image, const QRect& area) {
    double sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            sum += (qRed(pixel) + qGreen(pixel) + qBlue(pixel)) / 3.0;
        }
    }
    return sum / (area.width() * area.height());
}

QWidget* focused(test::WindowHarness& window) {
    return window.frame().focusWidget();
}

// Runs `script` in `page` and gives its result, waiting while events run.
QVariant evaluate(QWebEnginePage* page, const QString& script) {
    QVariant result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    [[maybe_unused]] const bool finished = QTest::qWaitFor([&] { return done; }, 5000);
    return result;
}

}  // namespace

class WindowLookTest : public QObject {
    Q_OBJECT
private slots:
    void versionLabelShowsWholeVersions_data() {
        QTest::addColumn<QString>("version");
        QTest::newRow("dev") << QString();
        QTest::newRow("1.2.6") << QStringLiteral("1.2.6");
        QTest::newRow("10.20.30") << QStringLiteral("10.20.30");
    }
    void versionLabelShowsWholeVersions() {
        QFETCH(QString, version);
        test::WindowHarness window;
        QLabel* label = window.panel().versionLabel;
        const std::optional<std::string> named =
            version.isEmpty() ? std::nullopt : std::optional(version.toStdString());
        const QString text = QString::fromStdString(gdo::localizer::versionLabel(named));
        label->setText(text);
        QCOMPARE(QFontInfo(label->font()).family(), QStringLiteral("Liberation Sans"));
        const int width = QFontMetrics(label->font()).horizontalAdvance(text);
        QVERIFY2(width <= label->contentsRect().width(), QByteArray::number(width));
    }

    void lockedControlsLookLocked() {
        test::WindowHarness window;
        LauncherPanel& panel = window.panel();
        const QList<QWidget*> controls = {panel.ubox, panel.pbox, panel.goButton};
        panel.ubox->setText(QStringLiteral("WWWWWWWWWWWWWWWWWWWWWWW"));
        panel.pbox->setText(QStringLiteral("WWWWWWWWWWWWWWWWWWWWWWW"));
        QTest::qWait(20);
        const QImage unlocked = window.frame().grab().toImage();
        panel.SetLoginControlsEditable(false);
        QTest::qWait(20);
        const QImage locked = window.frame().grab().toImage();
        for (QWidget* control : controls) {
            const QRect area = control->geometry().adjusted(2, 2, -2, -2);
            const double before = brightness(unlocked, area);
            const double after = brightness(locked, area);
            QVERIFY2(after < before - 3 || after > before + 3,
                     QByteArray::number(before) + " " + QByteArray::number(after));
        }
        panel.SetLoginControlsEditable(true);
        QTest::qWait(20);
        const QImage again = window.frame().grab().toImage();
        for (QWidget* control : controls) {
            QCOMPARE(again.copy(control->geometry()), unlocked.copy(control->geometry()));
        }
    }

    // With the bar hidden, the status text's last line sits on the plain card: the artwork draws
    // no trough of its own where the bar goes.
    void theHiddenBarLeavesNoTroughInTheArtwork() {
        test::WindowHarness window;
        LauncherPanel& panel = window.panel();
        QVERIFY(panel.progress->isHidden());
        const QImage painted = window.frame().grab().toImage();
        const QRect bar = panel.progress->geometry();
        double previous = -1;
        for (int y = bar.top() - 8; y <= bar.bottom() + 8; ++y) {
            const double row = brightness(painted, QRect(bar.left() + 10, y, bar.width() - 20, 1));
            if (previous >= 0) {
                QVERIFY2(qAbs(row - previous) < 4, QByteArray::number(y) + ": " +
                                                       QByteArray::number(previous) + " -> " +
                                                       QByteArray::number(row));
            }
            previous = row;
        }
    }

    void theUserNameFieldHasTheKeyboardAtStart() {
        test::WindowHarness window;
        window.frame().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window.frame()));
        QCOMPARE(focused(window), window.panel().ubox);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("wren"));
        QCOMPARE(window.panel().ubox->text(), QStringLiteral("wren"));
    }

    void unlockingGivesTheKeyboardBack_data() {
        QTest::addColumn<bool>("inPassword");
        QTest::newRow("user name") << false;
        QTest::newRow("password") << true;
    }
    void unlockingGivesTheKeyboardBack() {
        QFETCH(bool, inPassword);
        test::WindowHarness window;
        window.frame().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window.frame()));
        LauncherPanel& panel = window.panel();
        QLineEdit* field = inPassword ? panel.pbox : panel.ubox;
        field->setFocus();
        panel.ubox->setText(QStringLiteral("wren"));
        panel.SetLoginControlsEditable(false);
        QTest::qWait(50);
        QVERIFY(focused(window) == nullptr || !focused(window)->isEnabled() ||
                focused(window) == &window.frame());
        QVERIFY(!panel.news->isAncestorOf(QApplication::focusWidget()));
        panel.SetLoginControlsEditable(true);
        QTest::qWait(20);
        QCOMPARE(QApplication::focusWidget(), field);
    }

    void theNewsViewNeverTakesTheKeyboard() {
        test::WindowHarness window;
        window.frame().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window.frame()));
        LauncherPanel& panel = window.panel();
        QSignalSpy loaded(panel.news, &QWebEngineView::loadFinished);
        panel.news->setHtml(QStringLiteral("<a href='https://127.0.0.1/a'>a</a>"));
        QVERIFY(loaded.wait(10000));
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(!panel.news->isAncestorOf(QApplication::focusWidget()));
            QVERIFY(QApplication::focusWidget() != panel.news);
        }
        panel.pbox->setFocus();
        panel.SetLoginControlsEditable(false);
        QTest::qWait(50);
        QVERIFY(!panel.news->isAncestorOf(QApplication::focusWidget()));
        QVERIFY(QApplication::focusWidget() != panel.news);
    }

    // The demo page keeps its links out of the corner that the mascot covers, and fits the view
    // without scrolling, which would bring them under it.
    void theDemoNewsPageKeepsItsLinksClearOfTheMascot() {
        test::WindowHarness window;
        LauncherPanel& panel = window.panel();
        QFile demo(QStringLiteral(GDO_DEMO_NEWS_PAGE));
        QVERIFY(demo.open(QIODevice::ReadOnly));
        QSignalSpy loaded(panel.news, &QWebEngineView::loadFinished);
        panel.news->setHtml(QString::fromUtf8(demo.readAll()),
                            QUrl(QStringLiteral("https://127.0.0.1:47443/news/launcher")));
        QVERIFY(loaded.wait(10000));
        const QRect mascot = panel.pellwick->geometry() & panel.news->rect();
        QVERIFY(!mascot.isEmpty());
        const QVariant size = evaluate(
            panel.news->page(),
            "[document.documentElement.scrollWidth, document.documentElement.scrollHeight]");
        const QVariantList extent = size.toList();
        QCOMPARE(extent.size(), 2);
        QVERIFY2(
            extent[0].toInt() <= panel.news->width() && extent[1].toInt() <= panel.news->height(),
            QJsonDocument::fromVariant(size).toJson(QJsonDocument::Compact));
        const QVariantList links =
            evaluate(panel.news->page(),
                     "Array.from(document.querySelectorAll('a, button, input, [onclick]'))"
                     ".map(e => { const r = e.getBoundingClientRect();"
                     " return [r.left, r.top, r.width, r.height]; })")
                .toList();
        QVERIFY(!links.isEmpty());
        for (const QVariant& link : links) {
            const QVariantList r = link.toList();
            const QRect box(qFloor(r[0].toDouble()), qFloor(r[1].toDouble()),
                            qCeil(r[2].toDouble()), qCeil(r[3].toDouble()));
            QVERIFY2(!box.intersects(mascot),
                     QJsonDocument::fromVariant(link).toJson(QJsonDocument::Compact));
        }
    }
};

GDO_GUI_TEST_MAIN(WindowLookTest)
#include "window_look_test.moc"
