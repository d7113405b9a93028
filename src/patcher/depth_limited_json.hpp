#pragma once

#include <functional>
#include <nlohmann/json.hpp>

#include "common/bytes.hpp"

namespace gdo {

// Parses `body` as one JSON document whose values sit inside at most `maxDepth` arrays or
// objects; `onTooDeep` is called, and must throw, at the first value deeper than that. The
// depth is checked as the document is read, in time proportional to its size, so a value nested
// without bound never exists. Throws nlohmann::json::exception for anything that is not JSON.
// A document is read by simdjson, several times faster, wherever that gives nlohmann's value to
// the kind of each number, and by nlohmann's reader otherwise, which reports every fault. A long
// object is read in pieces of its members side by side, with the same result; any fault sends it
// back to one reading, which reports the fault as ever.
nlohmann::json parseDepthLimited(const Bytes& body, int maxDepth,
                                 const std::function<void()>& onTooDeep);

}  // namespace gdo
