#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace gdo::test {

// `value` written out with the kind of every number (u, i or f after it), which dump() does not
// show: 5u and 5 compare equal and dump alike.
inline std::string withKinds(const nlohmann::json& value) {
    if (value.is_object() || value.is_array()) {
        std::string out = value.is_object() ? "{" : "[";
        for (const auto& [name, member] : value.items()) {
            out += (value.is_object() ? nlohmann::json(name).dump() + ":" : "") +
                   withKinds(member) + ",";
        }
        return out + (value.is_object() ? "}" : "]");
    }
    const char* kind = value.is_number_unsigned()  ? "u"
                       : value.is_number_integer() ? "i"
                       : value.is_number_float()   ? "f"
                                                   : "";
    return value.dump() + kind;
}

}  // namespace gdo::test
