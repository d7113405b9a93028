#pragma once

#include <QTest>

#include "gui/guarded_application.hpp"
#include "gui/web_engine_environment.hpp"

// The window's tests run inside the program's own application class, so that failures escaping
// a handler reach the exception hook as they do in the program.
#define GDO_GUI_TEST_MAIN(TestClass)                          \
    int main(int argc, char** argv) {                         \
        gdo::gui::prepareWebEngineEnvironment();              \
        gdo::gui::GuardedApplication application(argc, argv); \
        TestClass test;                                       \
        return QTest::qExec(&test, argc, argv);               \
    }
