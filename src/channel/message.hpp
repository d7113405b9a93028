#pragma once

#include <nlohmann/json.hpp>

namespace gdo::channel {

// One message between the two processes: a bare type code (an integer), a tuple (an array whose
// first element is the type code), the credentials pair (an array of two texts), a text, a flag
// or null. Every element keeps its kind across the process boundary.
using Message = nlohmann::json;

}  // namespace gdo::channel
