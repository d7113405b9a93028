#include "engine_behaviour.hpp"

#include <signal.h>

#include <charconv>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace gdo::engine {
namespace {

std::optional<std::string_view> variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string_view(value);
}

long long wholeNumber(std::string_view text, long long largest, const char* name) {
    long long number = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || number < 0 ||
        number > largest) {
        throw std::invalid_argument(std::string(name) + " must be a whole number from 0 to " +
                                    std::to_string(largest));
    }
    return number;
}

}  // namespace

EngineBehaviour behaviourFromEnvironment() {
    EngineBehaviour behaviour;
    if (const auto record = variable("GDO_ENGINE_RECORD")) behaviour.recordFile = *record;
    if (const auto runMs = variable("GDO_ENGINE_RUN_MS")) {
        behaviour.runFor =
            std::chrono::milliseconds(wholeNumber(*runMs, 86'400'000, "GDO_ENGINE_RUN_MS"));
    }
    if (const auto exit = variable("GDO_ENGINE_EXIT")) {
        if (*exit == "SIGKILL") {
            behaviour.signal = SIGKILL;
        } else if (*exit == "SIGSEGV") {
            behaviour.signal = SIGSEGV;
        } else {
            behaviour.exitStatus = static_cast<int>(wholeNumber(*exit, 255, "GDO_ENGINE_EXIT"));
        }
    }
    return behaviour;
}

}  // namespace gdo::engine
