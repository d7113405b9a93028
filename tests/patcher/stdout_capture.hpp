#pragma once

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace gdo::test {

// Collects what the code under test writes to std::cout while it lives.
class StdoutCapture {
public:
    StdoutCapture() : previous_(std::cout.rdbuf(captured_.rdbuf())) {}
    ~StdoutCapture() { std::cout.rdbuf(previous_); }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // The lines so far, without their line breaks.
    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        std::istringstream text(captured_.str());
        for (std::string line; std::getline(text, line);) result.push_back(line);
        return result;
    }

private:
    std::ostringstream captured_;
    std::streambuf* previous_;
};

}  // namespace gdo::test
