#include "fsm/fsm.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "common/wipe.hpp"

namespace gdo {
namespace {

constexpr const char* OFF = "Off";

void refuse(const std::string& line) {
    std::cout << "Error: " << line << std::endl;
}

}  // namespace

FSM::FSM() : valid_state_characters_("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_") {
    registerAction(std::string("enter") + OFF,
                   EnterAction([this](const StateArguments&) { enterOff(); }));
}

void FSM::enterOff() {
    std::exit(1);
}

void FSM::registerAction(const std::string& name, EnterAction action) {
    enterActions_[name] = std::move(action);
}

void FSM::registerAction(const std::string& name, ExitAction action) {
    exitActions_[name] = std::move(action);
}

void FSM::request(const std::string& state, StateArguments arguments) {
    pending_.push_back({state, std::move(arguments)});
    if (driving_) return;  // an action's request: it runs once the action has returned

    driving_ = true;
    struct StopDriving {
        FSM& machine;
        ~StopDriving() {
            machine.driving_ = false;
            machine.pending_.clear();
        }
    } stop{*this};
    while (!pending_.empty()) {
        Request next = std::move(pending_.front());
        pending_.pop_front();
        process(next);
        // Arguments may be secrets (the password SubmitCredentials sends): none outlives its use.
        for (StateArgument& argument : next.arguments) {
            if (auto* text = std::get_if<std::string>(&argument)) wipe(*text);
        }
    }
}

bool FSM::allowedCharacters(const std::string& state) const {
    return std::all_of(state.begin(), state.end(), [this](char c) {
        return valid_state_characters_.find(c) != std::string::npos;
    });
}

void FSM::process(const Request& request) {
    const std::string& target = request.state;
    const Request off{OFF, {}};
    if (target != OFF && !transitions_) {
        refuse("No transitions defined!");
        process(off);
        return;
    }
    if (!allowedCharacters(target)) {
        refuse("State " + target + " has invalid characters.");
        process(off);
        return;
    }
    if (!enterActions_.contains("enter" + target)) {
        refuse("State " + target + " does not exist.");
        process(off);
        return;
    }
    if (target == state_) {
        refuse("Already in State " + target + ".");
        return;
    }
    if (target != OFF) {
        const auto row = transitions_->find(state_);
        const bool listed =
            row != transitions_->end() &&
            std::find(row->second.begin(), row->second.end(), target) != row->second.end();
        if (!listed) {
            refuse("Cannot transition from " + state_ + " to " + target + ".");
            process(off);
        }
    }
    transition(request);
}

void FSM::transition(const Request& request) {
    if (const auto exit = exitActions_.find("exit" + state_); exit != exitActions_.end()) {
        exit->second();
    }
    state_ = request.state;
    enterActions_.at("enter" + request.state)(request.arguments);
}

}  // namespace gdo
