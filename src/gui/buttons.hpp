#pragma once

#include "gui/image_button.hpp"

namespace gdo::gui {

// Closes the window, which ends the program.
class XButton : public ImageButton {
public:
    explicit XButton(LauncherPanel& parent);
    void Clicked() override;
};

// Minimizes the window.
class MButton : public ImageButton {
public:
    explicit MButton(LauncherPanel& parent);
    void Clicked() override;
};

// Sends the typed credentials to the launcher and locks the login controls.
class GoButton : public ImageButton {
public:
    explicit GoButton(LauncherPanel& parent);
    void Clicked() override;
};

}  // namespace gdo::gui
