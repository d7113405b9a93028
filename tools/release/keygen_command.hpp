#pragma once

#include <string>

namespace gdo::release {

// `keygen --out DIR`: makes a release signing key pair in DIR.
struct MakeKeys {
    std::string outDirectory;
};

void run(const MakeKeys& command);

}  // namespace gdo::release
