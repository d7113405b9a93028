#include "real_window.hpp"

#include <stdexcept>
#include <thread>

namespace gdo::test {
namespace {

constexpr const char* WINDOW_TITLE = "^Glimmerdale Online Launcher$";

}  // namespace

XServer::XServer()
    : process_({.command = {"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "960x720x24",
                            "-nolisten", "tcp"}}) {
    const auto number = process_.firstLine(std::chrono::seconds(20));
    if (!number) throw std::runtime_error("Xvfb did not start: " + process_.standardError());
    display_ = ":" + *number;
}

std::string WindowDriver::xdotool(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {"/usr/bin/xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ChildProcess run({.command = command, .environment = {{"DISPLAY", display_}}});
    run.wait();
    return run.standardOutput();
}

void WindowDriver::waitForWindow(std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string found = xdotool({"search", "--onlyvisible", "--name", WINDOW_TITLE});
        if (!found.empty()) {
            window_ = found.substr(0, found.find('\n'));
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    throw std::runtime_error("no launcher window appeared on " + display_);
}

void WindowDriver::typeInto(int x, int y, const std::string& text) {
    xdotool({"mousemove", "--window", window_, std::to_string(x + 20), std::to_string(y + 14),
             "click", "1"});
    xdotool({"key", "ctrl+a", "BackSpace"});
    xdotool({"type", "--delay", "20", text});
}

void WindowDriver::logIn(const std::string& user, const std::string& password) {
    typeInto(515, 323, user);
    typeInto(515, 364, password);
    xdotool({"key", "Return"});
}

}  // namespace gdo::test
