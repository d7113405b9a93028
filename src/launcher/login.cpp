// The login exchange with the account server.
#include "launcher/launcher.hpp"

namespace gdo {

void GDOLauncher::enterSubmitCredentials(const std::string&, const std::string&) {}
void GDOLauncher::enterLoginResponse() {}
void GDOLauncher::enterGetTFACode() {}
void GDOLauncher::enterSubmitTFACode() {}
void GDOLauncher::enterDelayed(std::int64_t) {}
void GDOLauncher::enterCheckQueue() {}
void GDOLauncher::submitLoginRequest(const std::string&) {}

}  // namespace gdo
