#include "patcher/depth_limited_json.hpp"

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

}  // namespace

nlohmann::json parseDepthLimited(const Bytes& body, int maxDepth,
                                 const std::function<void()>& onTooDeep) {
    nlohmann::json result;
    DepthLimitedBuilder builder(result, maxDepth, onTooDeep);
    nlohmann::json::sax_parse(body, &builder);
    return result;
}

}  // namespace gdo
