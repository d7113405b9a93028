#include "gui/image_button.hpp"

#include <QMouseEvent>

#include "gui/panel.hpp"
#include "gui/resource_path.hpp"

namespace gdo::gui {
namespace {

QPixmap loadImage(const QString& name, const QString& state) {
    return QPixmap(resource_path(QStringLiteral("resources/%1/%2.png").arg(name, state)));
}

}  // namespace

ImageButton::ImageButton(LauncherPanel& parent, const QString& name)
    : QLabel(&parent), panel(parent) {
    setMouseTracking(true);
    normal = loadImage(name, QStringLiteral("normal"));
    hover = loadImage(name, QStringLiteral("hover"));
    depressed = loadImage(name, QStringLiteral("depressed"));
    setPixmap(normal);
    resize(normal.size());
    setStyleSheet(QStringLiteral("background:transparent;"));
}

void ImageButton::SetHoverBitmap(const QPixmap& bitmap) {
    hover = bitmap;
}

void ImageButton::SetDepressedBitmap(const QPixmap& bitmap) {
    depressed = bitmap;
}

void ImageButton::Clicked() {}

void ImageButton::showAtOnce(const QPixmap& image) {
    setPixmap(image);
    repaint();
}

void ImageButton::enterEvent(QEnterEvent*) {
    isHovering = true;
    if (!hover.isNull() && !isDepressed && enabled) showAtOnce(hover);
}

void ImageButton::leaveEvent(QEvent*) {
    isHovering = false;
    if (!isDepressed) showAtOnce(normal);
}

void ImageButton::mousePressEvent(QMouseEvent*) {
    if (!enabled) return;
    isDepressed = true;
    if (!depressed.isNull()) setPixmap(depressed);
}

void ImageButton::mouseReleaseEvent(QMouseEvent*) {
    if (!enabled) {
        showAtOnce(normal);
        return;
    }
    isDepressed = false;
    showAtOnce(isHovering && !hover.isNull() ? hover : normal);
    Clicked();
}

}  // namespace gdo::gui
