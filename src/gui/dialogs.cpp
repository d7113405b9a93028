#include "gui/dialogs.hpp"

#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>

#include "protocol/localizer.hpp"

namespace gdo::gui {
namespace {

// A message box that stays on the screen whatever its text: a long text (a server's banner can
// be a mebibyte) is shown in a scrolling view of its own in place of the label, which would grow
// past the screen and take seconds to lay out.
class FittingMessageBox : public QMessageBox {
public:
    FittingMessageBox(Icon icon, const QString& title, const QString& text, StandardButtons buttons,
                      QWidget* parent)
        : QMessageBox(icon, title, text, buttons, parent) {
        setTextFormat(Qt::PlainText);  // shown exactly as received, markup included
        if (text.size() <= LONG_TEXT_CHARACTERS) return;
        auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        auto* grid = qobject_cast<QGridLayout*>(layout());
        if (label == nullptr || grid == nullptr) return;
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(grid->indexOf(label), &row, &column, &rows, &columns);
        grid->removeWidget(label);
        label->hide();
        auto* view = new QPlainTextEdit(text, this);
        view->setReadOnly(true);
        view->setFocusPolicy(Qt::NoFocus);  // Return still answers the box
        view->setFixedSize(480, 240);
        grid->addWidget(view, row, column, rows, columns);
    }

private:
    static constexpr qsizetype LONG_TEXT_CHARACTERS = 2000;
};

void showCritical(QWidget* parent, const QString& title, const QString& text) {
    FittingMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
    box.exec();
}

// The two-step code dialog, 360 x 130. Its layout is only made when it is shown, and would then
// hold the dialog at the size of its contents; so the size is set from there.
class TwoStepDialog : public QInputDialog {
public:
    explicit TwoStepDialog(QWidget* parent)
        : QInputDialog(parent, Qt::Dialog | Qt::WindowContextHelpButtonHint) {}

protected:
    void showEvent(QShowEvent* event) override {
        QInputDialog::showEvent(event);
        layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        resize(360, 130);
    }
};

}  // namespace

void showErrorDialog(QWidget* parent, const QString& text) {
    showCritical(parent, QString::fromUtf8(localizer::GUI_Error), text);
}

void showUpdateNotice(QWidget* parent, const QString& version,
                      const std::optional<QString>& releaseNotes) {
    const std::string body = localizer::updateAvailable(
        version.toStdString(), releaseNotes.value_or(QString()).toStdString());
    showCritical(parent, QString::fromUtf8(localizer::LauncherUpdateHeader),
                 QString::fromStdString(body));
}

std::optional<QString> askTwoStepCode(QWidget* parent, const QString& banner) {
    TwoStepDialog dialog(parent);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextEchoMode(QLineEdit::Normal);
    dialog.setWindowTitle(QString::fromUtf8(localizer::GUI_TFA));
    dialog.setLabelText(banner);
    dialog.setWhatsThis(QString::fromUtf8(localizer::GUI_TFAWhatsThis));
    dialog.setTextValue(QString());
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.textValue();
}

bool askToPlayAgain(QWidget* parent) {
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(localizer::GUI_CrashedTitle),
                    QString::fromUtf8(localizer::GUI_CrashedQuestion),
                    QMessageBox::No | QMessageBox::Yes, parent);
    box.setDefaultButton(QMessageBox::Yes);
    box.exec();
    return box.clickedButton() == box.button(QMessageBox::Yes);
}

}  // namespace gdo::gui
