#pragma once

#include <QString>
#include <optional>

class QWidget;

// The window's modal dialogs. Each runs its own nested event loop until the player closes it,
// so the poll timer keeps delivering later launcher messages meanwhile.
namespace gdo::gui {

// "Yipes!" with `text`, and OK.
void showErrorDialog(QWidget* parent, const QString& text);

// The launcher update notice for `version` and its release notes (none: an empty line).
void showUpdateNotice(QWidget* parent, const QString& version,
                      const std::optional<QString>& releaseNotes);

// Asks for the two-step login code under the prompt `banner`. The entered text when the player
// confirms (possibly empty), nothing when the player cancels or closes the dialog.
std::optional<QString> askTwoStepCode(QWidget* parent, const QString& banner);

// Asks whether to log in again after the game crashed. True only for Yes.
bool askToPlayAgain(QWidget* parent);

}  // namespace gdo::gui
