#pragma once

#include <optional>
#include <string>

#include "config/endpoints.hpp"

namespace gdo::test {

// How the harness hands its endpoints and version to the launcher under test, as one argument.
std::string encodeChildArguments(const Endpoints& endpoints,
                                 const std::optional<std::string>& version);
void decodeChildArguments(const std::string& encoded, Endpoints& endpoints,
                          std::optional<std::string>& version);

}  // namespace gdo::test
