#pragma once

#include <string>
#include <string_view>

#include "common/error.hpp"

namespace gdo {

// A manifest name that could reach outside the install base.
class UnsafeNameError : public Error {
public:
    using Error::Error;
};

// A manifest name comes from the network and chooses a path under the install base and goes
// into log lines. It must be relative, "/"-separated, with no empty, "." or ".." component, no
// backslash, no drive prefix and no control character (NUL and line breaks among them);
// anything else throws UnsafeNameError.
void requireSafeManifestName(std::string_view name);

// `name` as it can be shown on one line: control characters written as escapes ("\n", "\x1b").
std::string printableName(std::string_view name);

}  // namespace gdo
