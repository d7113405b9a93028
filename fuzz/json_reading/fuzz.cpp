// A document as the patch run reads it: whatever the bytes, the value (down to the kind of each
// number) or the fault is what nlohmann's reading gives, and a value nested too deep is refused.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "patcher/depth_limited_json.hpp"
#include "support/json_kinds.hpp"

namespace {

constexpr int MAX_DEPTH = 16;

struct TooDeep : std::runtime_error {
    TooDeep() : std::runtime_error("too deep") {}
};

int depthOf(const nlohmann::json& value) {
    int deepest = 0;
    if (value.is_object() || value.is_array()) {
        for (const auto& member : value) deepest = std::max(deepest, 1 + depthOf(member));
    }
    return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const gdo::Bytes body(data, data + size);
    std::string ours;
    try {
        ours =
            gdo::test::withKinds(gdo::parseDepthLimited(body, MAX_DEPTH, [] { throw TooDeep(); }));
    } catch (const nlohmann::json::exception& failure) {
        ours = failure.what();
    } catch (const TooDeep&) {
        ours = "too deep";
    }
    std::string theirs;
    try {
        const nlohmann::json value = nlohmann::json::parse(body);
        theirs = depthOf(value) > MAX_DEPTH ? "too deep" : gdo::test::withKinds(value);
    } catch (const nlohmann::json::exception& failure) {
        theirs = failure.what();
    }
    // A fault after a value too deep is met as the value too deep.
    const bool faultPastTooDeep = ours == "too deep" && theirs.starts_with("[json.exception.");
    if (ours != theirs && !faultPastTooDeep) std::abort();
    return 0;
}
