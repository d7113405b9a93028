#pragma once

namespace gdo::gui {

// Prepares the environment for the news view's web engine. Must run before the Qt application
// exists: the engine refuses to start as root unless its sandbox is switched off, so it is
// switched off then, and only then, and the player is told so on standard error.
void prepareWebEngineEnvironment();

inline constexpr const char* ROOT_WARNING =
    "Launcher-Window: running as root, the news view's renderer runs without its sandbox";

}  // namespace gdo::gui
