// GDOEngine: stands in for the game. Records the play cookie and game server it was given,
// then ends the way the test asked.
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

#include "engine_behaviour.hpp"

namespace {

nlohmann::json variableOrNull(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? nlohmann::json(nullptr) : nlohmann::json(value);
}

}  // namespace

static int run(int argc, char** argv) {
    gdo::engine::EngineBehaviour behaviour;
    try {
        behaviour = gdo::engine::behaviourFromEnvironment();
    } catch (const std::invalid_argument& error) {
        std::cerr << "GDOEngine: " << error.what() << std::endl;
        return 64;
    }

    nlohmann::ordered_json seen;
    seen["GDO_PLAYCOOKIE"] = variableOrNull("GDO_PLAYCOOKIE");
    seen["GDO_GAMESERVER"] = variableOrNull("GDO_GAMESERVER");
    seen["arguments"] = nlohmann::json::array();
    for (int i = 1; i < argc; ++i) seen["arguments"].push_back(argv[i]);
    {
        std::ofstream record(behaviour.recordFile, std::ios::app);
        record << seen.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
        if (!record.flush()) {
            std::cerr << "GDOEngine: cannot write " << behaviour.recordFile << std::endl;
            return 65;
        }
    }

    std::this_thread::sleep_for(behaviour.runFor);
    if (behaviour.signal) {
        ::signal(*behaviour.signal, SIG_DFL);
        ::raise(*behaviour.signal);
    }
    return behaviour.exitStatus;
}

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& failure) {
        std::cerr << "GDOEngine: " << failure.what() << std::endl;
        return 70;
    }
}
