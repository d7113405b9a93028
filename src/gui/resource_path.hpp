#pragma once

#include <QString>

namespace gdo::gui {

// Where the resource named by a relative path such as "resources/Background.png" is opened.
// The images are compiled into the program, so the name maps to the same name under the
// resource root: ":/resources/Background.png".
QString resource_path(const QString& filename);

}  // namespace gdo::gui
