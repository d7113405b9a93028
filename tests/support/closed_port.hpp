#pragma once

#include <string>

namespace gdo::test {

// A loopback port on which nothing listens: one just bound and released.
int closedPort();

// An HTTPS base URL, ending in "/", at such a port.
std::string refusingBase();

}  // namespace gdo::test
