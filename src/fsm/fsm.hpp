#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace gdo {

// The arguments a request hands to the enter action of its state.
using StateArgument = std::variant<std::string, std::int64_t>;
using StateArguments = std::vector<StateArgument>;

// A machine of named states. Each state S is an enter action registered as "enter" + S, with an
// optional exit action "exit" + S; a transition table says which states may be requested from
// which. Refused requests are written to standard output as "Error: ..." lines.
//
// Transitions never nest: a request made by an action is queued and runs once that action has
// returned, so chains of any length run in constant stack depth.
class FSM {
public:
    using EnterAction = std::function<void(const StateArguments&)>;
    using ExitAction = std::function<void()>;
    using TransitionTable = std::map<std::string, std::vector<std::string>>;

    FSM();
    virtual ~FSM() = default;
    FSM(const FSM&) = delete;
    FSM& operator=(const FSM&) = delete;

    // Asks for a change to `state`, handing `arguments` to its enter action. Called from outside
    // any action it runs the whole chain of requests that follows; called from an action it is
    // that action's last step and runs once the action has returned.
    virtual void request(const std::string& state, StateArguments arguments = {});

    // The base action of Off ends the process with exit status 1.
    virtual void enterOff();

    const std::string& state() const { return state_; }

protected:
    // The actions of the derived machine, found under their composed names.
    void registerAction(const std::string& name, EnterAction action);
    void registerAction(const std::string& name, ExitAction action);
    void setTransitions(TransitionTable transitions) { transitions_ = std::move(transitions); }

private:
    struct Request {
        std::string state;
        StateArguments arguments;
    };

    void process(const Request& request);
    void transition(const Request& request);
    bool allowedCharacters(const std::string& state) const;

    std::string state_ = "Off";
    std::string valid_state_characters_;
    std::optional<TransitionTable> transitions_;
    std::map<std::string, EnterAction> enterActions_;
    std::map<std::string, ExitAction> exitActions_;
    std::deque<Request> pending_;
    bool driving_ = false;
};

}  // namespace gdo
