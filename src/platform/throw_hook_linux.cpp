// The C++ runtime's throw entry is interposed: this definition of __cxa_throw takes the calls
// for every throw in the process, then hands on to the runtime's own. It is weak, so that a
// program linking the runtime statically keeps the runtime's (and goes without the hook).
#include <dlfcn.h>
#include <unwind.h>

#include <array>
#include <cstddef>
#include <typeinfo>

#include "platform/throw_hook.hpp"

namespace gdo::platform {
namespace {

constexpr std::size_t MAX_CALLS = 64;
// A failure being handled may throw and catch others before it is reported: the latest few
// throws are kept, looked up by their exception object.
constexpr std::size_t REMEMBERED_THROWS = 8;

struct ThrowSite {
    const void* object = nullptr;
    std::array<void*, MAX_CALLS> calls{};
    int depth = 0;
};

struct ThrowSites {
    std::array<ThrowSite, REMEMBERED_THROWS> sites;
    std::size_t next = 0;
    bool noting = false;  // a throw while noting one (none is expected) is passed on unnoted
};

thread_local ThrowSites recent;

using CxaThrow = void (*)(void*, std::type_info*, void (*)(void*));

CxaThrow runtimeThrow() {
    static const auto real = reinterpret_cast<CxaThrow>(::dlsym(RTLD_NEXT, "__cxa_throw"));
    return real;
}

// The unwinder walks the calls without allocating (backtrace() may be replaced by a sanitizer's
// version, which adds frames of its own).
_Unwind_Reason_Code noteCall(_Unwind_Context* context, void* into) {
    ThrowSite& site = *static_cast<ThrowSite*>(into);
    const _Unwind_Ptr call = _Unwind_GetIP(context);
    if (call == 0 || static_cast<std::size_t>(site.depth) == site.calls.size()) {
        return _URC_END_OF_STACK;  // the outermost frame has no caller
    }
    site.calls[static_cast<std::size_t>(site.depth++)] = reinterpret_cast<void*>(call);
    return _URC_NO_REASON;
}

// Inlined into __cxa_throw, so that the hook is one call level, the innermost, to leave out.
[[gnu::always_inline]] inline void noteThrow(const void* object) {
    if (recent.noting) return;
    recent.noting = true;
    ThrowSite& site = recent.sites[recent.next];
    recent.next = (recent.next + 1) % REMEMBERED_THROWS;
    site.object = object;
    site.depth = 0;
    _Unwind_Backtrace(noteCall, &site);
    recent.noting = false;
}

}  // namespace

std::vector<void*> callsWhereThrown(const void* object) {
    for (std::size_t back = 1; back <= REMEMBERED_THROWS; ++back) {
        const ThrowSite& site =
            recent.sites[(recent.next + REMEMBERED_THROWS - back) % REMEMBERED_THROWS];
        if (site.depth > 0 && (object == nullptr || site.object == object)) {
            // The first entry is the hook itself.
            return {site.calls.begin() + 1, site.calls.begin() + site.depth};
        }
    }
    return {};
}

}  // namespace gdo::platform

extern "C" [[noreturn, gnu::weak]] void __cxa_throw(void* object, std::type_info* type,
                                                    void (*destroy)(void*)) {
    gdo::platform::noteThrow(object);
    gdo::platform::runtimeThrow()(object, type, destroy);
    __builtin_unreachable();
}
