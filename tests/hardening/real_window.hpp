#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/child_process.hpp"

namespace gdo::test {

// An X server of its own (Xvfb) on a free display, ended when destroyed.
class XServer {
public:
    XServer();
    const std::string& display() const { return display_; }

private:
    ChildProcess process_;
    std::string display_;
};

// Drives the launcher window on `display` with xdotool, as a person does. Positions are those
// of the window's layout.
class WindowDriver {
public:
    explicit WindowDriver(std::string display) : display_(std::move(display)) {}

    // Waits up to `timeout` for the launcher window to show.
    void waitForWindow(std::chrono::seconds timeout = std::chrono::seconds(30));
    // Types the credentials into the two fields and presses Return.
    void logIn(const std::string& user, const std::string& password);

private:
    std::string xdotool(const std::vector<std::string>& arguments);
    void typeInto(int x, int y, const std::string& text);

    std::string display_;
    std::string window_;
};

}  // namespace gdo::test
