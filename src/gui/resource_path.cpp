#include "gui/resource_path.hpp"

namespace gdo::gui {

QString resource_path(const QString& filename) {
    return QStringLiteral(":/") + filename;
}

}  // namespace gdo::gui
