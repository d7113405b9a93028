#include "gui/exception_hook.hpp"

#include <utility>

namespace gdo::gui {

ExceptionHook* ExceptionHook::current_ = nullptr;

ExceptionHook::ExceptionHook(Handler handler) : handler_(std::move(handler)) {
    current_ = this;
}

ExceptionHook::~ExceptionHook() {
    if (current_ == this) current_ = nullptr;
}

bool ExceptionHook::handle(std::exception_ptr failure) {
    if (current_ == nullptr) return false;
    current_->handler_(std::move(failure));
    return true;
}

}  // namespace gdo::gui
