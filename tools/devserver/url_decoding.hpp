#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gdo::devserver {

// `text` with every %XX replaced by its byte (and "+" by a space when `plusIsSpace`); none when
// an escape is not "%" and two hexadecimal digits.
std::optional<std::string> percentDecoded(std::string_view text, bool plusIsSpace);

// The fields of an application/x-www-form-urlencoded body, in order; none when an escape is bad.
std::optional<std::vector<std::pair<std::string, std::string>>> formFields(std::string_view body);

}  // namespace gdo::devserver
