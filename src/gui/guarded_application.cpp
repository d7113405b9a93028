#include "gui/guarded_application.hpp"

#include <exception>

#include "gui/exception_hook.hpp"

namespace gdo::gui {

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        if (!ExceptionHook::handle(std::current_exception())) throw;
        return false;
    }
}

}  // namespace gdo::gui
