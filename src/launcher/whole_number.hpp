#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace gdo {

// A text that should have held a decimal whole number and did not.
class WholeNumberError : public Error {
public:
    using Error::Error;
};

// A decimal whole number of any size, read from text such as " -007 ": optional white space,
// an optional sign, digits, optional white space. Leading zeros do not matter.
class WholeNumber {
public:
    // Throws WholeNumberError when `text` is not such a number.
    static WholeNumber parse(std::string_view text);

    // The value, or nothing when it does not fit.
    std::optional<std::int64_t> toInt64() const;

    std::strong_ordering operator<=>(const WholeNumber& other) const;
    bool operator==(const WholeNumber& other) const = default;

private:
    WholeNumber(bool negative, std::string digits);

    bool negative_;       // never set for zero
    std::string digits_;  // without leading zeros; "0" for zero
};

}  // namespace gdo
