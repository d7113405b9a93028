// Failures that escape a handler of the window: the crash report, then the fatal error in its
// turn behind the messages already waiting, then the end of the window.
#include <unistd.h>

#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <fstream>

#include "common/error.hpp"
#include "gui_test_main.hpp"
#include "protocol/localizer.hpp"
#include "protocol/messagetypes.hpp"
#include "window_harness.hpp"

using namespace gdo::gui;
using namespace gdo::messagetypes;
using gdo::channel::Message;

namespace {

class SlotFailure : public gdo::Error {
public:
    using gdo::Error::Error;
};

[[noreturn]] void failInASlot() {
    throw SlotFailure("the lantern went out");
}

QStringList readLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Runs the test inside a fresh working directory, where crash.txt is written.
class InTemporaryDirectory {
public:
    InTemporaryDirectory() : previous_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
    ~InTemporaryDirectory() { QDir::setCurrent(previous_); }
    QString path(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
    QString previous_;
};

// Captures what is written to standard error while it lives.
class CapturedStandardError {
public:
    CapturedStandardError() : file_(std::tmpfile()), saved_(::dup(2)) {
        ::dup2(::fileno(file_), 2);
    }
    ~CapturedStandardError() {
        restore();
        std::fclose(file_);
    }
    std::string text() {
        restore();
        std::string all;
        std::rewind(file_);
        char chunk[512];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file_)) > 0;)
            all.append(chunk, n);
        return all;
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    std::FILE* file_;
    int saved_;
};

}  // namespace

class ExceptionHookTest : public QObject {
    Q_OBJECT
private slots:
    void failureInASlotReportsAfterTheWaitingMessages() {
        InTemporaryDirectory cwd;
        {
            std::ofstream old(cwd.path("crash.txt").toStdString());
            old << "an older report\n";
        }
        test::WindowHarness window;
        QStringList statusAtTicks;
        QObject::connect(&window.pollTimer(), &QTimer::timeout,
                         [&] { statusAtTicks << test::plainText(window.panel().label->text()); });
        window.post(Message::array({LAUNCHER_STATUS, "first"}));
        window.post(Message::array({LAUNCHER_STATUS, "second"}));

        QStringList reportWhenFailed;
        QTimer::singleShot(0, [&] { failInASlot(); });
        QTimer::singleShot(1, [&] { reportWhenFailed = readLines(cwd.path("crash.txt")); });

        QString dialogText, dialogTitle, statusWhenShown;
        test::ModalScript script({[&](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            dialogText = box->text();
            dialogTitle = box->windowTitle();
            statusWhenShown = test::plainText(window.panel().label->text());
            test::clickStandardButton(dialog, QMessageBox::Ok);
        }});
        QTRY_VERIFY_WITH_TIMEOUT(script.done(), 3000);
        QTest::qWait(20);

        QVERIFY(reportWhenFailed.size() >= 2);
        QCOMPARE(reportWhenFailed.first(),
                 QStringLiteral("(anonymous namespace)::SlotFailure: the lantern went out"));
        QVERIFY(reportWhenFailed.filter(QStringLiteral("failInASlot")).size() == 1);
        QCOMPARE(dialogTitle, QStringLiteral("Yipes!"));
        QCOMPARE(dialogText, QString::fromUtf8(gdo::localizer::ERR_UnknownTraceback));
        QCOMPARE(statusWhenShown, QStringLiteral("second"));
        QVERIFY(statusAtTicks.contains(QStringLiteral("first")));
        QVERIFY(!window.frame().isVisible());
    }

    void malformedLauncherMessageEndsInTheReport() {
        InTemporaryDirectory cwd;
        test::WindowHarness window;
        QString dialogText;
        test::ModalScript script({[&](QWidget* dialog) {
            dialogText = qobject_cast<QMessageBox*>(dialog)->text();
            test::clickStandardButton(dialog, QMessageBox::Ok);
        }});
        window.post(Message::array({LAUNCHER_STATUS}));  // the text is missing
        QTRY_VERIFY_WITH_TIMEOUT(script.done(), 3000);
        QCOMPARE(dialogText, QString::fromUtf8(gdo::localizer::ERR_UnknownTraceback));
        const QStringList report = readLines(cwd.path("crash.txt"));
        QVERIFY(!report.isEmpty());
        QVERIFY2(report.first().startsWith(QStringLiteral("gdo::gui::MalformedMessage: ")),
                 qPrintable(report.first()));
    }

    void unwritableReportIsOnlyWrittenToStandardError() {
        InTemporaryDirectory cwd;
        QVERIFY(QDir().mkdir(cwd.path("crash.txt")));  // a directory: the report cannot be written
        test::WindowHarness window;
        CapturedStandardError standardError;
        QTimer::singleShot(0, [&] { failInASlot(); });
        QTest::qWait(5 * LauncherPanel::LAUNCHER_DATA_CHECK_INTERVAL);
        const std::string written = standardError.text();
        QVERIFY2(written.find("SlotFailure: the lantern went out") != std::string::npos,
                 written.c_str());
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QVERIFY(window.frame().isVisible());
    }
};

GDO_GUI_TEST_MAIN(ExceptionHookTest)
#include "exception_hook_test.moc"
