#pragma once

#include <exception>
#include <functional>

namespace gdo::gui {

// The GUI process's exception hook: the one place that failures escaping an event handler, a
// slot or a timer callback are handed to. Constructing one makes it the current hook, replacing
// any earlier one; destroying it uninstalls it if it is still current.
class ExceptionHook {
public:
    using Handler = std::function<void(std::exception_ptr)>;

    explicit ExceptionHook(Handler handler);
    ~ExceptionHook();
    ExceptionHook(const ExceptionHook&) = delete;
    ExceptionHook& operator=(const ExceptionHook&) = delete;

    // Hands `failure` to the current hook. False when no hook is installed.
    static bool handle(std::exception_ptr failure);

private:
    Handler handler_;
    static ExceptionHook* current_;
};

}  // namespace gdo::gui
