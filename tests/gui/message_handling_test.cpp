// The window's handling of launcher messages, fed through a real queue and taken by the real
// poll timer, with the dialogs answered as a player would.
#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

#include "gui/buttons.hpp"
#include "gui_test_main.hpp"
#include "protocol/localizer.hpp"
#include "protocol/messagetypes.hpp"
#include "window_harness.hpp"

using namespace gdo::gui;
using namespace gdo::messagetypes;
using gdo::channel::Message;
namespace localizer = gdo::localizer;

namespace {

class BrowserRecorder : public QObject {
    Q_OBJECT
public:
    BrowserRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    ~BrowserRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

QString status(LauncherPanel& panel) {
    return test::plainText(panel.label->text());
}

bool editable(LauncherPanel& panel) {
    return panel.ubox->isEnabled() && panel.pbox->isEnabled() && panel.goButton->enabled;
}

// The state the player finds after a login click and a while of patching.
void loginUnderWay(LauncherPanel& panel) {
    panel.ubox->setText(QStringLiteral("wren"));
    panel.pbox->setText(QStringLiteral("secret"));
    panel.SetLoginControlsEditable(false);
    panel.SetStatusLabel(QStringLiteral("Contacting the Glimmer Council..."));
    panel.progress->setValue(30);
    panel.progress->show();
}

struct Expect {
    std::optional<QString> status = std::nullopt;
    std::optional<bool> progressVisible = std::nullopt;
    std::optional<int> progressValue = std::nullopt;
    std::optional<QString> user = std::nullopt;
    std::optional<QString> password = std::nullopt;
    std::optional<bool> editable = std::nullopt;
    std::optional<bool> windowVisible = std::nullopt;
};

struct Row {
    const char* name;
    bool loginUnderWay;
    std::vector<Message> messages;
    Expect expect;
};

const std::vector<Row> ROWS = {
    {"status text",
     false,
     {Message::array({LAUNCHER_STATUS, "Checking for the latest updates..."})},
     {.status = "Checking for the latest updates..."}},
    {"empty status clears", true, {Message::array({LAUNCHER_STATUS, ""})}, {.status = ""}},
    {"line break shows as a space",
     false,
     {Message::array({LAUNCHER_STATUS, "Updating\nart.pak"})},
     {.status = "Updating art.pak"}},
    {"progress -1 hides the bar",
     false,
     {Message::array({LAUNCHER_PROGRESS, 50}), Message::array({LAUNCHER_PROGRESS, -1})},
     {.progressVisible = false}},
    {"progress 0 shows an empty bar",
     false,
     {Message::array({LAUNCHER_PROGRESS, 0})},
     {.progressVisible = true, .progressValue = 0}},
    {"progress 100 shows a full bar",
     false,
     {Message::array({LAUNCHER_PROGRESS, 100})},
     {.progressVisible = true, .progressValue = 100}},
    {"progress 150 keeps the value",
     false,
     {Message::array({LAUNCHER_PROGRESS, 40}), Message::array({LAUNCHER_PROGRESS, 150})},
     {.progressVisible = true, .progressValue = 40}},
    {"progress 57.9 sets 57",
     false,
     {Message::array({LAUNCHER_PROGRESS, 57.9})},
     {.progressVisible = true, .progressValue = 57}},
    {"progress beyond any bar value keeps the value",
     false,
     {Message::array({LAUNCHER_PROGRESS, 40}), Message::array({LAUNCHER_PROGRESS, 1e12}),
      Message::array({LAUNCHER_PROGRESS, 99999999999LL}),
      Message::array({LAUNCHER_PROGRESS, -99999999999LL})},
     {.progressVisible = true, .progressValue = 40}},
    {"progress -1.5 is cut to -1",
     false,
     {Message::array({LAUNCHER_PROGRESS, 20}), Message::array({LAUNCHER_PROGRESS, -1.5})},
     {.progressVisible = false}},
    {"clear password, bare",
     true,
     {Message(LAUNCHER_CLEAR_PASSWORD)},
     {.user = "wren", .password = "", .editable = false}},
    {"clear password, one-element tuple",
     true,
     {Message::array({LAUNCHER_CLEAR_PASSWORD})},
     {.user = "wren", .password = "", .editable = false}},
    {"enable controls, bare",
     true,
     {Message(LAUNCHER_ENABLE_CONTROLS)},
     {.status = "", .progressVisible = false, .password = "secret", .editable = true}},
    {"enable controls, one-element tuple",
     true,
     {Message::array({LAUNCHER_ENABLE_CONTROLS})},
     {.status = "", .progressVisible = false, .password = "secret", .editable = true}},
    {"hide, bare", false, {Message(LAUNCHER_HIDE)}, {.windowVisible = false}},
    {"hide, one-element tuple", false, {Message::array({LAUNCHER_HIDE})}, {.windowVisible = false}},
    {"hide while hidden",
     false,
     {Message(LAUNCHER_HIDE), Message(LAUNCHER_HIDE)},
     {.windowVisible = false}},
    {"show after hide, bare",
     false,
     {Message(LAUNCHER_HIDE), Message(LAUNCHER_SHOW)},
     {.windowVisible = true}},
    {"show after hide, tuples",
     false,
     {Message::array({LAUNCHER_HIDE}), Message::array({LAUNCHER_SHOW})},
     {.windowVisible = true}},
    {"show while visible", false, {Message(LAUNCHER_SHOW)}, {.windowVisible = true}},
    {"exit, bare", false, {Message(LAUNCHER_EXIT)}, {.windowVisible = false}},
    {"exit, one-element tuple", false, {Message::array({LAUNCHER_EXIT})}, {.windowVisible = false}},
    {"unknown code ignored, the next one handled",
     true,
     {Message::array({8, "what"}), Message(996), Message::array({LAUNCHER_STATUS, "after"})},
     {.status = "after", .progressVisible = true, .editable = false, .windowVisible = true}},
    {"other shapes ignored",
     true,
     {Message("text"), Message::array(), Message::array({"3", "x"}), Message::array({3.0, "x"}),
      Message(3.5), Message(nullptr), Message(true), Message::array({LAUNCHER_STATUS, "after"})},
     {.status = "after",
      .progressVisible = true,
      .password = "secret",
      .editable = false,
      .windowVisible = true}},
};

void verifyExpect(LauncherFrame& frame, LauncherPanel& panel, const Expect& e,
                  const QByteArray& at) {
    if (e.status) QVERIFY2(status(panel) == *e.status, at + " status: " + status(panel).toUtf8());
    if (e.progressVisible) QVERIFY2(panel.progress->isVisible() == *e.progressVisible, at);
    if (e.progressValue) QVERIFY2(panel.progress->value() == *e.progressValue, at);
    if (e.user) QVERIFY2(panel.ubox->text() == *e.user, at);
    if (e.password) QVERIFY2(panel.pbox->text() == *e.password, at);
    if (e.editable) QVERIFY2(editable(panel) == *e.editable, at);
    if (e.windowVisible) QVERIFY2(frame.isVisible() == *e.windowVisible, at);
}

QStringList buttonTexts(QMessageBox* box) {
    QStringList texts;
    for (QAbstractButton* button : box->buttons())
        texts << QString::number(box->standardButton(button));
    texts.sort();
    return texts;
}

}  // namespace

class MessageHandlingTest : public QObject {
    Q_OBJECT
private slots:
    void messageTable() {
        for (const Row& row : ROWS) {
            test::WindowHarness window;
            if (row.loginUnderWay) loginUnderWay(window.panel());
            for (const Message& message : row.messages) window.post(message);
            const QByteArray at = QByteArray("row: ") + row.name;
            QVERIFY2(window.drain(), at);
            QTest::qWait(20);
            verifyExpect(window.frame(), window.panel(), row.expect, at);
            QVERIFY2(!window.reply(std::chrono::milliseconds(0)), at);
        }
    }

    void oneMessagePerTickInOrder() {
        test::WindowHarness window;
        QStringList seen;
        QObject::connect(&window.pollTimer(), &QTimer::timeout,
                         [&] { seen << status(window.panel()); });
        QStringList posted;
        for (int i = 0; i < 20; ++i) {
            posted << QStringLiteral("m%1").arg(i);
            window.post(Message::array({LAUNCHER_STATUS, posted.back().toStdString()}));
        }
        QVERIFY(window.drain());
        QTest::qWait(150);
        const qsizetype first = seen.indexOf(QStringLiteral("m0"));
        QVERIFY(first >= 0);
        QCOMPARE(seen.mid(first, 20), posted);
    }

    void errorDialog_data() {
        QTest::addColumn<QString>("message");  // as JSON
        QTest::addColumn<bool>("windowStaysOpen");
        QTest::newRow("no flag") << R"([0, "ERR006: We're having a hard time"])" << true;
        QTest::newRow("flag false") << R"([0, "ERR006: We're having a hard time", false])" << true;
        QTest::newRow("flag as text")
            << R"([0, "ERR006: We're having a hard time", "true"])" << true;
        QTest::newRow("flag true") << R"([0, "ERR006: We're having a hard time", true])" << false;
    }
    void errorDialog() {
        QFETCH(QString, message);
        QFETCH(bool, windowStaysOpen);
        test::WindowHarness window;
        loginUnderWay(window.panel());
        QMessageBox* shown = nullptr;
        QString title, text;
        QMessageBox::Icon icon{};
        QStringList buttons;
        bool openWhileShown = false;
        test::ModalScript script({[&](QWidget* dialog) {
            shown = qobject_cast<QMessageBox*>(dialog);
            QVERIFY(shown);
            title = shown->windowTitle();
            text = shown->text();
            icon = shown->icon();
            buttons = buttonTexts(shown);
            openWhileShown = window.frame().isVisible();
            test::clickStandardButton(dialog, QMessageBox::Ok);
        }});
        window.post(Message::parse(message.toStdString()));
        QTRY_VERIFY_WITH_TIMEOUT(script.done(), 3000);
        QTest::qWait(20);
        QCOMPARE(title, QStringLiteral("Yipes!"));
        QCOMPARE(text, QStringLiteral("ERR006: We're having a hard time"));
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(buttons, QStringList({QString::number(QMessageBox::Ok)}));
        QVERIFY(openWhileShown);
        QCOMPARE(window.frame().isVisible(), windowStaysOpen);
        QVERIFY(editable(window.panel()));
        QVERIFY(window.panel().progress->isHidden());
        QVERIFY(status(window.panel()).isEmpty());
    }

    void laterMessagesAreHandledBehindAnOpenDialog() {
        test::WindowHarness window;
        loginUnderWay(window.panel());
        QString passwordWhileOpen, statusWhileOpen;
        bool lockedWhileOpen = false;
        test::ModalScript script({[&](QWidget* dialog) {
            test::whenTrue(
                dialog,
                [&] {
                    return window.panel().pbox->text().isEmpty() &&
                           status(window.panel()).isEmpty();
                },
                [&, dialog] {
                    passwordWhileOpen = window.panel().pbox->text();
                    statusWhileOpen = status(window.panel());
                    lockedWhileOpen = !editable(window.panel());
                    test::clickStandardButton(dialog, QMessageBox::Ok);
                });
        }});
        window.post(Message::array({LAUNCHER_ERROR, localizer::ERR_InvalidLogin}));
        window.post(Message(LAUNCHER_CLEAR_PASSWORD));
        window.post(Message::array({LAUNCHER_STATUS, ""}));
        QTRY_VERIFY_WITH_TIMEOUT(script.done(), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(editable(window.panel()), 3000);
        QCOMPARE(passwordWhileOpen, QString());
        QCOMPARE(statusWhileOpen, QString());
        QVERIFY(lockedWhileOpen);
        QVERIFY(window.panel().progress->isHidden());
        QCOMPARE(window.panel().ubox->text(), QStringLiteral("wren"));
    }

    void aLaterDialogOpensAboveTheFirst() {
        test::WindowHarness window;
        QStringList order;
        auto answer = [&](QWidget* dialog) {
            order << qobject_cast<QMessageBox*>(dialog)->text();
            test::clickStandardButton(dialog, QMessageBox::Ok);
        };
        test::ModalScript script(
            {[&](QWidget* dialog) { order << qobject_cast<QMessageBox*>(dialog)->text(); }, answer,
             answer});
        window.post(Message::array({LAUNCHER_ERROR, "first"}));
        window.post(Message::array({LAUNCHER_ERROR, "second"}));
        QTRY_VERIFY_WITH_TIMEOUT(script.done(), 3000);
        QCOMPARE(order, QStringList({"first", "second", "first"}));
    }

    // The launcher ends its run right after some errors: the window waits for the player.
    void errorThenExitClosesOnceDismissed_data() {
        QTest::addColumn<int>("errors");  // dialogs on screen when the exit comes
        QTest::newRow("one error") << 1;
        QTest::newRow("an error above another") << 2;
    }
    void errorThenExitClosesOnceDismissed() {
        QFETCH(int, errors);
        test::WindowHarness window;
        loginUnderWay(window.panel());
        QList<bool> openWhenDismissed;
        QString statusBehindTheDialog;
        std::vector<test::ModalScript::Action> actions;
        auto answerLater = [&](QWidget* dialog) {
            test::whenTrue(
                dialog, [&] { return status(window.panel()) == QStringLiteral("after"); },
                [&, dialog] {
                    statusBehindTheDialog = status(window.panel());
                    QTimer::singleShot(500, dialog, [&, dialog] {
                        openWhenDismissed << window.frame().isVisible();
                        test::clickStandardButton(dialog, QMessageBox::Ok);
                    });
                });
        };
        auto answerAtOnce = [&](QWidget* dialog) {
            openWhenDismissed << window.frame().isVisible();
            test::clickStandardButton(dialog, QMessageBox::Ok);
        };
        using Actions = std::initializer_list<test::ModalScript::Action>;
        std::optional<test::ModalScript> script;
        if (errors == 1) {
            script.emplace(Actions{answerLater});
        } else {
            script.emplace(Actions{[](QWidget*) {}, answerLater, answerAtOnce});
        }
        for (int i = 0; i < errors; ++i) {
            window.post(Message::array({LAUNCHER_ERROR, "ERR001: Error parsing JSON."}));
        }
        window.post(Message(LAUNCHER_EXIT));
        window.post(Message::array({LAUNCHER_STATUS, "after"}));
        QTRY_VERIFY_WITH_TIMEOUT(script->done(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!window.frame().isVisible(), 3000);
        QCOMPARE(statusBehindTheDialog, QStringLiteral("after"));
        QCOMPARE(openWhenDismissed, QList<bool>(errors, true));
    }

    void updateNotice_data() {
        QTest::addColumn<QString>("notes");  // as JSON
        QTest::addColumn<QString>("shownNotes");
        QTest::newRow("notes") << R"("Faster patching\nNew art")"
                               << QStringLiteral("Faster patching\nNew art");
        QTest::newRow("no notes") << "null" << QString();
    }
    void updateNotice() {
        QFETCH(QString, notes);
        QFETCH(QString, shownNotes);
        test::WindowHarness window;
        BrowserRecorder browser;
        QString title, text;
        QMessageBox::Icon icon{};
        bool openWhileShown = false;
        QList<QUrl> openedWhileShown;
        test::ModalScript script({[&](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            // Well after the exit has been taken, which comes one tick behind the notice.
            QTimer::singleShot(800, dialog, [&, dialog] {
                openWhileShown = window.frame().isVisible();
                openedWhileShown = browser.opened;
                test::clickStandardButton(dialog, QMessageBox::Ok);
            });
        }});
        window.post(
            Message::array({LAUNCHER_VERSION_UPDATE, "1.3.0", Message::parse(notes.toStdString()),
                            "https://www.glimmerdale.example/download"}));
        window.post(Message(LAUNCHER_EXIT));
        QTRY_VERIFY_WITH_TIMEOUT(script.done() && !browser.opened.isEmpty(), 3000);
        QCOMPARE(title, QStringLiteral("Launcher Update!"));
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(text, QString::fromStdString(
                           localizer::updateAvailable("1.3.0", shownNotes.toStdString())));
        QVERIFY(openWhileShown);
        QVERIFY(openedWhileShown.isEmpty());
        QCOMPARE(browser.opened,
                 QList<QUrl>({QUrl(QStringLiteral("https://www.glimmerdale.example/download"))}));
        QVERIFY(!window.frame().isVisible());
    }

    void twoStepLogin_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("answer");  // "ok", "cancel", "escape", "close"
        QTest::addColumn<QString>("posted");  // as JSON
        QTest::addColumn<bool>("unlocked");
        QTest::newRow("code") << QStringLiteral("123456") << "ok"
                              << R"("123456")" << false;
        QTest::newRow("empty code") << QString() << "ok"
                                    << R"("")" << false;
        QTest::newRow("full-width digits") << QStringLiteral("\uff11\uff12\uff13") << "ok"
                                           << R"("123")" << false;
        QTest::newRow("other characters") << QStringLiteral("12\u00e94") << "ok"
                                          << R"("12?4")" << false;
        QTest::newRow("cancel") << QStringLiteral("123") << "cancel"
                                << "null" << true;
        QTest::newRow("escape") << QStringLiteral("123") << "escape"
                                << "null" << true;
        QTest::newRow("closed") << QStringLiteral("123") << "close"
                                << "null" << true;
    }
    void twoStepLogin() {
        QFETCH(QString, typed);
        QFETCH(QString, answer);
        QFETCH(QString, posted);
        QFETCH(bool, unlocked);
        test::WindowHarness window;
        loginUnderWay(window.panel());
        QString title, label, whatsThis, startText;
        QSize size;
        QLineEdit::EchoMode echo{};
        bool isInputDialog = false;
        test::ModalScript script({[&](QWidget* dialog) {
            auto* input = qobject_cast<QInputDialog*>(dialog);
            isInputDialog = input != nullptr && input->inputMode() == QInputDialog::TextInput;
            if (!input) return;
            title = input->windowTitle();
            label = input->labelText();
            whatsThis = input->whatsThis();
            startText = input->textValue();
            size = input->size();
            echo = input->textEchoMode();
            input->setTextValue(typed);
            if (answer == "ok") test::clickStandardButton(dialog, QDialogButtonBox::Ok);
            if (answer == "cancel") test::clickStandardButton(dialog, QDialogButtonBox::Cancel);
            if (answer == "escape") QTest::keyClick(input, Qt::Key_Escape);
            if (answer == "close") input->close();
        }});
        window.post(Message::array({LAUNCHER_REQUEST_TFA, "Enter the code from your app"}));
        const std::optional<Message> reply = window.reply(std::chrono::milliseconds(3000));
        QVERIFY(isInputDialog);
        QCOMPARE(title, QStringLiteral("Two-Step Login"));
        QCOMPARE(label, QStringLiteral("Enter the code from your app"));
        QCOMPARE(whatsThis, QString::fromUtf8(localizer::GUI_TFAWhatsThis));
        QCOMPARE(startText, QString());
        QCOMPARE(size, QSize(360, 130));
        QCOMPARE(echo, QLineEdit::Normal);
        QVERIFY(reply);
        QCOMPARE(QString::fromStdString(reply->dump()), posted);
        QTest::qWait(20);
        QCOMPARE(editable(window.panel()), unlocked);
        if (unlocked) {
            QVERIFY(window.panel().progress->isHidden());
            QVERIFY(status(window.panel()).isEmpty());
        }
        QVERIFY(window.frame().isVisible());
        QVERIFY(!window.reply(std::chrono::milliseconds(0)));
    }

    void crashQuestion_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("playAgain");
        QTest::newRow("yes") << "yes" << true;
        QTest::newRow("no") << "no" << false;
        QTest::newRow("escape") << "escape" << false;
        QTest::newRow("closed") << "close" << false;
    }
    void crashQuestion() {
        QFETCH(QString, answer);
        QFETCH(bool, playAgain);
        test::WindowHarness window;
        loginUnderWay(window.panel());
        QString title, text;
        QMessageBox::Icon icon{};
        QStringList buttons;
        int defaultButton = 0;
        test::ModalScript script({[&](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            if (!box) return;
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = buttonTexts(box);
            defaultButton = box->standardButton(box->defaultButton());
            if (answer == "yes") test::clickStandardButton(dialog, QMessageBox::Yes);
            if (answer == "no") test::clickStandardButton(dialog, QMessageBox::No);
            if (answer == "escape") QTest::keyClick(box, Qt::Key_Escape);
            if (answer == "close") box->close();
        }});
        window.post(Message(LAUNCHER_PLAY_RETRY));
        QTRY_VERIFY_WITH_TIMEOUT(script.done(), 3000);
        const std::optional<Message> reply = window.reply();
        QCOMPARE(title, QStringLiteral("Gadzooks!"));
        QCOMPARE(text, QString::fromUtf8(localizer::GUI_CrashedQuestion));
        QCOMPARE(icon, QMessageBox::Question);
        QStringList expectedButtons{QString::number(QMessageBox::No),
                                    QString::number(QMessageBox::Yes)};
        expectedButtons.sort();
        QCOMPARE(buttons, expectedButtons);
        QCOMPARE(defaultButton, int(QMessageBox::Yes));
        QCOMPARE(reply.has_value(), playAgain);
        if (playAgain) QVERIFY(*reply == Message(true));
        QCOMPARE(window.frame().isVisible(), playAgain);
        QVERIFY(!editable(window.panel()));
    }
};

GDO_GUI_TEST_MAIN(MessageHandlingTest)
#include "message_handling_test.moc"
