#pragma once

#include <string>
#include <utility>
#include <vector>

namespace gdo {

using FormFields = std::vector<std::pair<std::string, std::string>>;  // name, UTF-8 value

// The body of an application/x-www-form-urlencoded request: "name=value" joined by "&", both
// percent-encoded byte by byte. Letters, digits, "_", "." and "-" stay, a space becomes "+",
// every other byte becomes "%" and two upper-case hexadecimal digits.
std::string formEncode(const FormFields& fields);

}  // namespace gdo
