#include "codec/base64.hpp"

#include <array>

namespace gdo::base64 {
namespace {

constexpr std::string_view ALPHABET =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int valueOf(char character) {
    const std::size_t position = ALPHABET.find(character);
    return position == std::string_view::npos ? -1 : static_cast<int>(position);
}

}  // namespace

std::string encode(ByteView bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        const std::uint32_t group = std::uint32_t{bytes[i]} << 16U |
                                    (left > 1 ? std::uint32_t{bytes[i + 1]} << 8U : 0U) |
                                    (left > 2 ? std::uint32_t{bytes[i + 2]} : 0U);
        text.push_back(ALPHABET[group >> 18U & 0x3FU]);
        text.push_back(ALPHABET[group >> 12U & 0x3FU]);
        text.push_back(left > 1 ? ALPHABET[group >> 6U & 0x3FU] : '=');
        text.push_back(left > 2 ? ALPHABET[group & 0x3FU] : '=');
    }
    return text;
}

std::optional<Bytes> decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    Bytes bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const std::size_t padding =
            !last ? 0 : (text[i + 3] == '=' ? (text[i + 2] == '=' ? 2 : 1) : 0);
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const int value = j < 4 - padding ? valueOf(text[i + j]) : 0;
            if (value < 0) return std::nullopt;
            group = group << 6U | static_cast<std::uint32_t>(value);
        }
        // Bits that the padding says are unused must be zero, so every byte string has one form.
        if ((padding == 1 && (group & 0xFFU) != 0) || (padding == 2 && (group & 0xFFFFU) != 0)) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<std::uint8_t>(group >> 16U));
        if (padding < 2) bytes.push_back(static_cast<std::uint8_t>(group >> 8U & 0xFFU));
        if (padding < 1) bytes.push_back(static_cast<std::uint8_t>(group & 0xFFU));
    }
    return bytes;
}

}  // namespace gdo::base64
