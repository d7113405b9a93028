#include "launcher/whole_number.hpp"

#include <algorithm>
#include <charconv>

namespace gdo {
namespace {

bool isSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

WholeNumber::WholeNumber(bool negative, std::string digits)
    : negative_(negative), digits_(std::move(digits)) {}

WholeNumber WholeNumber::parse(std::string_view text) {
    std::string_view rest = trimmed(text);
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    if (rest.empty() || !std::all_of(rest.begin(), rest.end(), isDigit)) {
        throw WholeNumberError("not a decimal whole number: \"" + std::string(text) + "\"");
    }
    const auto firstSignificant = rest.find_first_not_of('0');
    if (firstSignificant == std::string_view::npos) return WholeNumber(false, "0");
    return WholeNumber(negative, std::string(rest.substr(firstSignificant)));
}

std::optional<std::int64_t> WholeNumber::toInt64() const {
    const std::string text = (negative_ ? "-" : "") + digits_;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::strong_ordering WholeNumber::operator<=>(const WholeNumber& other) const {
    if (negative_ != other.negative_) {
        return negative_ ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    // Same sign: compare magnitudes, then flip for negative numbers.
    std::strong_ordering magnitude = digits_.size() <=> other.digits_.size();
    if (magnitude == 0) magnitude = digits_.compare(other.digits_) <=> 0;
    if (!negative_) return magnitude;
    return 0 <=> magnitude;
}

}  // namespace gdo
