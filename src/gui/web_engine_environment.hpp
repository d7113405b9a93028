#pragma once

namespace gdo::gui {

// Prepares the environment for the news view's web engine. Must run before the Qt application
// exists: the engine refuses to start as root unless its sandbox is switched off, so it is
// switched off then, and only then.
void prepareWebEngineEnvironment();

}  // namespace gdo::gui
