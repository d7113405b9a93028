#include "patcher/depth_limited_json.hpp"

#include <simdjson.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/concurrent_jobs.hpp"

namespace gdo {
namespace {

// nlohmann's own tree builder, with every value's depth checked before it is added. (A parse
// callback would do the same, but nlohmann walks the enclosing object after each member it
// reports, which makes a long manifest take time growing as its square.)
class DepthLimitedBuilder : public nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
    using Base = nlohmann::detail::json_sax_dom_parser<nlohmann::json>;

public:
    DepthLimitedBuilder(nlohmann::json& result, int maxDepth,
                        const std::function<void()>& onTooDeep)
        : Base(result), maxDepth_(maxDepth), onTooDeep_(onTooDeep) {}

    bool null() { return checked() && Base::null(); }
    bool boolean(bool value) { return checked() && Base::boolean(value); }
    bool number_integer(number_integer_t value) { return checked() && Base::number_integer(value); }
    bool number_unsigned(number_unsigned_t value) {
        return checked() && Base::number_unsigned(value);
    }
    bool number_float(number_float_t value, const string_t& text) {
        return checked() && Base::number_float(value, text);
    }
    bool string(string_t& value) { return checked() && Base::string(value); }
    bool binary(binary_t& value) { return checked() && Base::binary(value); }
    bool key(string_t& value) { return checked() && Base::key(value); }
    bool start_object(std::size_t size) { return opened() && Base::start_object(size); }
    bool start_array(std::size_t size) { return opened() && Base::start_array(size); }
    bool end_object() { return closed() && Base::end_object(); }
    bool end_array() { return closed() && Base::end_array(); }

private:
    bool checked() {
        if (depth_ > maxDepth_) onTooDeep_();
        return true;
    }
    bool opened() {
        checked();
        ++depth_;
        return true;
    }
    bool closed() {
        --depth_;
        return true;
    }

    int maxDepth_;
    int depth_ = 0;  // the arrays and objects open around the next value
    const std::function<void()>& onTooDeep_;
};

// nlohmann's reading, which every fault is reported as.
template <typename Text>
nlohmann::json parseWhole(const Text& text, int maxDepth, const std::function<void()>& onTooDeep) {
    nlohmann::json result;
    DepthLimitedBuilder builder(result, maxDepth, onTooDeep);
    nlohmann::json::sax_parse(text, &builder);
    return result;
}

// GCC cannot tell that the document simdjson's inlined iterators read through is always there.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
// `element` as nlohmann's reading gives it; false where this reading cannot stand for that one:
// a value deeper than `maxDepth`, or an integer zero, whose sign ("-0" is a signed integer to
// nlohmann, "0" an unsigned one) simdjson does not keep.
bool converted(simdjson::dom::element element, int depth, int maxDepth, nlohmann::json& out) {
    using Type = simdjson::dom::element_type;
    if (depth > maxDepth) return false;
    switch (element.type()) {
        case Type::OBJECT: {
            out = nlohmann::json::object();
            auto& members = out.get_ref<nlohmann::json::object_t&>();
            const simdjson::dom::object object = element.get_object().value_unsafe();
            for (const simdjson::dom::key_value_pair member : object) {
                nlohmann::json value;
                if (!converted(member.value, depth + 1, maxDepth, value)) return false;
                // A name given twice keeps its last value. Names mostly come in order (a release
                // lists them so), and then each goes in at the end without a search.
                members.insert_or_assign(members.end(), std::string(member.key), std::move(value));
            }
            return true;
        }
        case Type::ARRAY: {
            out = nlohmann::json::array();
            auto& values = out.get_ref<nlohmann::json::array_t&>();
            const simdjson::dom::array array = element.get_array().value_unsafe();
            for (const simdjson::dom::element value : array) {
                if (!converted(value, depth + 1, maxDepth, values.emplace_back())) return false;
            }
            return true;
        }
        case Type::STRING:
            out = std::string(element.get_string().value_unsafe());
            return true;
        case Type::INT64: {
            const std::int64_t value = element.get_int64().value_unsafe();
            if (value < 0)
                out = value;
            else
                out = static_cast<std::uint64_t>(value);
            return value != 0;
        }
        case Type::UINT64:
            out = element.get_uint64().value_unsafe();
            return true;
        case Type::DOUBLE:
            out = element.get_double().value_unsafe();
            return true;
        case Type::BOOL:
            out = element.get_bool().value_unsafe();
            return true;
        case Type::NULL_VALUE:
            out = nullptr;
            return true;
    }
    return false;
}
#pragma GCC diagnostic pop

// The document `text`, followed by simdjson's padding, as nlohmann reads it, read by simdjson,
// several times faster; none when simdjson finds a fault or the value cannot be given as
// nlohmann's (see `converted`), so that nlohmann's reading reports it.
std::optional<nlohmann::json> quickReading(std::string_view text, int maxDepth) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(text.data(), text.size(), false).get(root) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    nlohmann::json result;
    if (!converted(root, 0, maxDepth, result)) return std::nullopt;
    return result;
}

// A document and, after it, the zeros simdjson may read past its end.
class PaddedText {
public:
    // The document `start`, `text` and `end`.
    PaddedText(std::string_view start, std::string_view text, std::string_view end) {
        text_.reserve(start.size() + text.size() + end.size() + simdjson::SIMDJSON_PADDING);
        text_.append(start).append(text).append(end);
        length_ = text_.size();
        text_.append(simdjson::SIMDJSON_PADDING, '\0');
    }
    std::string_view document() const { return {text_.data(), length_}; }

private:
    std::string text_;
    std::size_t length_;
};

// The document as parseDepthLimited reads it.
nlohmann::json parsePadded(const PaddedText& text, int maxDepth,
                           const std::function<void()>& onTooDeep) {
    if (std::optional<nlohmann::json> quick = quickReading(text.document(), maxDepth))
        return std::move(*quick);
    return parseWhole(text.document(), maxDepth, onTooDeep);
}

// A document at least this long that is one object is read in pieces side by side.
constexpr std::size_t PIECEWISE_BYTES = std::size_t{1} << 20;
constexpr std::size_t SMALLEST_PIECE_BYTES = std::size_t{256} << 10;
constexpr std::size_t MOST_PIECES = 8;

bool isSpace(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Where the object that `text` is may be cut into runs of its members: the offset of its opening
// brace, of commas between members at most one per `spacing` bytes, and of its closing brace;
// none when the text is not plainly an object (a value before or after it, an unclosed string or
// bracket). Nothing else is checked: the runs between are parsed.
std::optional<std::vector<std::size_t>> memberCuts(ByteView text, std::size_t spacing) {
    std::size_t at = 0;
    while (at < text.size() && isSpace(text[at])) ++at;
    if (at == text.size() || text[at] != '{') return std::nullopt;
    std::vector<std::size_t> cuts{at};
    std::size_t depth = 0;
    for (; at < text.size(); ++at) {
        const std::uint8_t c = text[at];
        if (c == '"') {
            // To the closing quote: one not preceded by an odd number of backslashes.
            for (;;) {
                const void* quote = std::memchr(text.data() + at + 1, '"', text.size() - at - 1);
                if (quote == nullptr) return std::nullopt;
                at =
                    static_cast<std::size_t>(static_cast<const std::uint8_t*>(quote) - text.data());
                std::size_t backslashes = 0;
                while (text[at - 1 - backslashes] == '\\') ++backslashes;
                if (backslashes % 2 == 0) break;
            }
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (depth == 0) return std::nullopt;
            if (--depth == 0) break;
        } else if (c == ',' && depth == 1 && at >= cuts.back() + spacing) {
            cuts.push_back(at);
        }
    }
    if (at == text.size()) return std::nullopt;
    cuts.push_back(at);
    for (std::size_t rest = at + 1; rest < text.size(); ++rest) {
        if (!isSpace(text[rest])) return std::nullopt;
    }
    return cuts;
}

// The object `text` is, read in pieces side by side, each piece a run of its members; none when
// it is not plainly an object or a piece is not sound, so that the caller reads it in one piece
// and meets its fault as that reading does.
std::optional<nlohmann::json> parsePiecewise(ByteView text, int maxDepth,
                                             const std::function<void()>& onTooDeep) {
    const std::size_t pieces = std::min(coreCount(), MOST_PIECES);
    if (pieces < 2) return std::nullopt;
    const std::optional<std::vector<std::size_t>> cuts =
        memberCuts(text, std::max(SMALLEST_PIECE_BYTES, text.size() / pieces));
    if (!cuts || cuts->size() < 3) return std::nullopt;
    std::vector<nlohmann::json> parts(cuts->size() - 1);
    try {
        runConcurrently(parts.size(), [&](std::size_t k) {
            const ByteView members = text.subspan((*cuts)[k] + 1, (*cuts)[k + 1] - (*cuts)[k] - 1);
            // A piece of no member would pass as an empty object where the whole is unsound.
            if (std::all_of(members.begin(), members.end(), isSpace)) throw std::exception();
            parts[k] = parsePadded(PaddedText("{", asText(members), "}"), maxDepth, onTooDeep);
        });
    } catch (...) {
        return std::nullopt;
    }
    // The members are moved over piece by piece, each at the end, where a manifest written in
    // name order puts it at no cost. A name given twice keeps its last value, as in a reading in
    // one piece.
    nlohmann::json result = nlohmann::json::object();
    auto& members = result.get_ref<nlohmann::json::object_t&>();
    for (nlohmann::json& part : parts) {
        auto& from = part.get_ref<nlohmann::json::object_t&>();
        while (!from.empty()) {
            auto member = from.extract(from.begin());
            const auto placed = members.insert(members.end(), std::move(member));
            if (member) placed->second = std::move(member.mapped());  // given again, later
        }
    }
    return result;
}

}  // namespace

nlohmann::json parseDepthLimited(const Bytes& body, int maxDepth,
                                 const std::function<void()>& onTooDeep) {
    if (body.size() >= PIECEWISE_BYTES) {
        if (std::optional<nlohmann::json> read = parsePiecewise(body, maxDepth, onTooDeep))
            return std::move(*read);
    }
    return parsePadded(PaddedText("", asText(body), ""), maxDepth, onTooDeep);
}

}  // namespace gdo
