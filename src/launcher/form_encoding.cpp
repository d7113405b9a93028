#include "launcher/form_encoding.hpp"

namespace gdo {
namespace {

bool keptAsIs(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           (byte >= '0' && byte <= '9') || byte == '_' || byte == '.' || byte == '-';
}

void appendEncoded(std::string& out, const std::string& text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (keptAsIs(byte)) {
            out += c;
        } else if (byte == ' ') {
            out += '+';
        } else {
            out += '%';
            out += HEX[byte >> 4];
            out += HEX[byte & 0x0F];
        }
    }
}

}  // namespace

std::string formEncode(const FormFields& fields) {
    std::string body;
    std::size_t longest = 0;
    for (const auto& [name, value] : fields) longest += 3 * (name.size() + value.size()) + 2;
    body.reserve(longest);  // one buffer: values may be secrets, and a grown string leaves copies
    for (const auto& [name, value] : fields) {
        if (!body.empty()) body += '&';
        appendEncoded(body, name);
        body += '=';
        appendEncoded(body, value);
    }
    return body;
}

}  // namespace gdo
