// Systems without the hook yet: throws are not noted, and reports of failures other than the
// project's own errors hold their first line alone.
#include "platform/throw_hook.hpp"

namespace gdo::platform {

std::vector<void*> callsWhereThrown(const void*) {
    return {};
}

}  // namespace gdo::platform
