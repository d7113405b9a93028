#include "fsm/fsm.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

namespace gdo {
namespace {

// Captures what the machine writes to standard output, line by line.
class CapturedOutput {
public:
    CapturedOutput() : previous_(std::cout.rdbuf(buffer_.rdbuf())) {}
    ~CapturedOutput() { std::cout.rdbuf(previous_); }
    std::vector<std::string> lines() {
        std::vector<std::string> result;
        std::string line;
        std::istringstream in(buffer_.str());
        while (std::getline(in, line)) result.push_back(line);
        buffer_.str("");
        return result;
    }

private:
    std::ostringstream buffer_;
    std::streambuf* previous_;
};

// States A, B and C with recorded actions; Off is recorded instead of ending the process.
class RecordingMachine : public FSM {
public:
    explicit RecordingMachine(bool withTable = true) {
        if (withTable)
            setTransitions({{"Off", {"A", "Off"}}, {"A", {"B"}}, {"B", {"C"}}, {"C", {}}});
        for (const std::string state : {"A", "B", "C"}) {
            registerAction("enter" + state, EnterAction([this, state](const StateArguments&) {
                               actions.push_back("enter" + state);
                           }));
            registerAction("exit" + state,
                           ExitAction([this, state] { actions.push_back("exit" + state); }));
        }
        registerAction("exitOff", ExitAction([this] { actions.push_back("exitOff"); }));
    }
    void enterOff() override { actions.push_back("enterOff"); }

    std::vector<std::string> actions;
};

struct RequestCase {
    std::vector<std::string>
        reachFirst;  // listed requests that bring the machine to its start state
    std::string request;
    std::vector<std::string> lines;
    std::vector<std::string> actions;
    std::string stateAfter;
    bool withTable = true;
};

TEST(FSM, RequestsAreCheckedInOrder) {
    const std::vector<RequestCase> table = {
        {{}, "A", {}, {"exitOff", "enterA"}, "A"},
        {{"A"}, "A", {"Error: Already in State A."}, {}, "A"},
        {{}, "Off", {"Error: Already in State Off."}, {}, "Off"},
        // Off may always be requested, listed or not.
        {{"A"}, "Off", {}, {"exitA", "enterOff"}, "Off"},
        // The empty name passes the character check and is refused as missing.
        {{}, "", {"Error: State  does not exist.", "Error: Already in State Off."}, {}, "Off"},
        {{"A"},
         "B C!",
         {"Error: State B C! has invalid characters."},
         {"exitA", "enterOff"},
         "Off"},
        {{"A"}, "off", {"Error: State off does not exist."}, {"exitA", "enterOff"}, "Off"},
        {{"A"}, "B2", {"Error: State B2 has invalid characters."}, {"exitA", "enterOff"}, "Off"},
        {{},
         "A",
         {"Error: No transitions defined!", "Error: Already in State Off."},
         {},
         "Off",
         false},
        // A refused transition from Off still goes on into the requested state.
        {{},
         "B",
         {"Error: Cannot transition from Off to B.", "Error: Already in State Off."},
         {"exitOff", "enterB"},
         "B"},
        {{"A"},
         "C",
         {"Error: Cannot transition from A to C."},
         {"exitA", "enterOff", "exitOff", "enterC"},
         "C"},
    };
    for (const RequestCase& row : table) {
        SCOPED_TRACE("request '" + row.request + "' after " +
                     std::to_string(row.reachFirst.size()) + " steps");
        RecordingMachine machine(row.withTable);
        CapturedOutput output;
        for (const std::string& step : row.reachFirst) machine.request(step);
        output.lines();
        machine.actions.clear();

        machine.request(row.request);
        EXPECT_EQ(output.lines(), row.lines);
        EXPECT_EQ(machine.actions, row.actions);
        EXPECT_EQ(machine.state(), row.stateAfter);
    }
}

// Two states that request each other from their enter actions.
class PingPong : public FSM {
public:
    explicit PingPong(long transitions) : remaining_(transitions) {
        setTransitions({{"Off", {"Ping"}}, {"Ping", {"Pong"}}, {"Pong", {"Ping", "Pong"}}});
        registerAction("enterPing", EnterAction([this](const StateArguments& arguments) {
                           step("Pong", arguments);
                       }));
        registerAction("enterPong", EnterAction([this](const StateArguments& arguments) {
                           step("Ping", arguments);
                       }));
    }
    void enterOff() override {}

    std::vector<const void*> depths;
    std::int64_t received = 0;

private:
    void step(const std::string& next, const StateArguments& arguments) {
        const int marker = 0;
        depths.push_back(&marker);
        received = std::get<std::int64_t>(arguments.at(0));
        if (--remaining_ > 0) request(next, {received + 1});
    }
    long remaining_;
};

TEST(FSM, LongChainsRunInConstantStackDepth) {
    PingPong machine(100000);
    machine.request("Ping", {std::int64_t{1}});
    ASSERT_EQ(machine.depths.size(), 100000u);
    EXPECT_EQ(machine.received, 100000);
    // Every action ran at the same depth: no transition nested inside another.
    EXPECT_EQ(machine.depths.front(), machine.depths.back());
    EXPECT_EQ(machine.state(), "Pong");
}

TEST(FSM, AnActionRequestingItsOwnStateEndsTheRun) {
    CapturedOutput output;
    class SelfRequest : public FSM {
    public:
        SelfRequest() {
            setTransitions({{"Off", {"Loop"}}, {"Loop", {"Loop"}}});
            registerAction("enterLoop", EnterAction([this](const StateArguments&) {
                               ++entries;
                               request("Loop");
                           }));
        }
        void enterOff() override {}
        int entries = 0;
    } selfRequest;
    selfRequest.request("Loop");
    EXPECT_EQ(selfRequest.entries, 1);
    EXPECT_EQ(output.lines(), std::vector<std::string>{"Error: Already in State Loop."});
}

TEST(FSM, BaseOffEndsTheProcessWithStatusOne) {
    class Plain : public FSM {
    public:
        Plain() {
            setTransitions({{"Off", {"A"}}});
            registerAction("enterA", EnterAction([](const StateArguments&) {}));
        }
    };
    EXPECT_EXIT(
        {
            Plain machine;
            machine.request("A");
            machine.request("Off");
        },
        testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace gdo
