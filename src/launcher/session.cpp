// Start-up, the Patch stage, the wait for credentials and Off.
#include "launcher/launcher.hpp"

namespace gdo {

void GDOLauncher::start() {}
void GDOLauncher::enterPatch() {}
void GDOLauncher::exitPatch() {}
void GDOLauncher::updateProgress(int) {}
void GDOLauncher::updateFile(const std::string&) {}
void GDOLauncher::enterGetCredentials() {}
void GDOLauncher::enterOff() {}

}  // namespace gdo
