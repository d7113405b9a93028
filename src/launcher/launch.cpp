// Starting the game engine and watching it.
#include "launcher/launcher.hpp"

namespace gdo {

void GDOLauncher::enterLaunchGame() {}

}  // namespace gdo
