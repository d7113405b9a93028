#pragma once

#include <string_view>

#include "common/error.hpp"

namespace gdo {

// A manifest name that could reach outside the install base.
class UnsafeNameError : public Error {
public:
    using Error::Error;
};

// A manifest name comes from the network and chooses a path under the install base. It must be
// relative, "/"-separated, with no empty, "." or ".." component, no backslash, no drive prefix
// and no NUL; anything else throws UnsafeNameError.
void requireSafeManifestName(std::string_view name);

}  // namespace gdo
