// The check for a newer launcher.
#include "launcher/launcher.hpp"

namespace gdo {

void GDOLauncher::enterCheckForUpdates() { request("Patch"); }

}  // namespace gdo
