#pragma once

#include <QApplication>

namespace gdo::gui {

// The Qt application of the GUI process. Every event, timer tick and queued slot call is
// delivered through notify(), so catching there routes any failure that escapes a handler to
// the exception hook; the event loop then goes on.
class GuardedApplication : public QApplication {
public:
    GuardedApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace gdo::gui
