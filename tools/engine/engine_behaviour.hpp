#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace gdo::engine {

// How a start of the stand-in engine ends: after `runFor`, with `exitStatus` or, when set, by
// raising `signal`.
struct EngineBehaviour {
    std::chrono::milliseconds runFor{500};
    int exitStatus = 0;
    std::optional<int> signal;
    std::string recordFile = "./engine-record.jsonl";
};

// The behaviour that GDO_ENGINE_RUN_MS, GDO_ENGINE_EXIT and GDO_ENGINE_RECORD ask for; throws
// std::invalid_argument naming the variable that cannot be read.
EngineBehaviour behaviourFromEnvironment();

}  // namespace gdo::engine
